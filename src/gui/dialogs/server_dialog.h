#pragma once
// "Server..." of the cloud panel: the dialog that takes the server address,
// and the question that shows the certificate of a server the system doesn't
// trust. Nothing here touches the network.

#include <QDialog>

#include "vantorq/net/cloud_server.h"

class QLabel;
class QLineEdit;

namespace vantorq::gui {

class ServerDialog : public QDialog {
 public:
  // `current`: the address in use, shown for editing.
  explicit ServerDialog(const QString& current, QWidget* parent = nullptr);

  // The address typed, without blanks around or trailing "/".
  QString address() const;
  // Closes only on an address that keeps the rules; otherwise says why.
  void accept() override;

 private:
  QLineEdit* edit_ = nullptr;
  QLabel* problem_ = nullptr;
};

// Shows the fingerprint of a certificate the system doesn't trust and asks
// whether to trust it on this device. Cancel is the default; true only when
// the lifter chose to trust it.
bool ask_to_trust(QWidget* parent, const ServerCheck& check);

}  // namespace vantorq::gui
