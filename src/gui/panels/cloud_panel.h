#pragma once
// "Cloud backup" panel on the Start tab: status line, buttons, the browser
// sign-in poller and the quiet sync of the window's close. Network calls run
// on short-lived worker threads that never touch widgets; their results come
// back to the UI thread through queued calls.

#include <QGroupBox>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/shared_values.h"
#include "vantorq/net/cloud_server.h"
#include "vantorq/net/sync.h"

class QHBoxLayout;
class QLabel;

namespace vantorq::gui {

class CloudPanel : public QGroupBox {
 public:
  CloudPanel(SharedValues& values, std::shared_ptr<Store> store, Transport transport, QWidget* parent = nullptr);
  ~CloudPanel() override;

  // Draws the panel and resumes polling for a sign-in left pending.
  void start();
  void refresh_cloud();

  // A cloud operation on a worker; it returns the done message.
  void run(std::function<std::string(Cloud&)> operation);
  // The end of an operation, on the UI thread.
  void done(const QString& message, const std::optional<QString>& error);

  void sign_in();
  void sync();
  // "Link a phone...": asks the server for a one-time sign-in of the phone
  // app and shows its address as a QR code.
  void link_phone();
  void logout();
  void delete_account();
  // "Server...": asks for the address, looks at its certificate on a worker,
  // asks before trusting one the system doesn't trust, then uses it.
  void choose_server();
  // Starts the sign-in poller unless one runs already.
  void poll_sign_in();
  // One sync on the calling thread when signed in; every failure ignored.
  void sync_quietly();

  bool polling() const { return polling_->load(); }
  int pollers_started() const { return pollers_started_; }
  QLabel* status() const { return status_; }
  Cloud& cloud() { return *cloud_; }

  // The questions of choose_server; tests replace them. The address asked
  // for (nullopt: cancelled), given the one in use; whether to trust a
  // certificate the system doesn't trust.
  std::function<std::optional<QString>(const QString& current)> ask_server_address;
  std::function<bool(const ServerCheck& check)> ask_trust;

  // Wait between two polls (2 seconds).
  std::chrono::milliseconds poll_period{2000};

 private:
  SharedValues& values_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<Cloud> cloud_;
  std::shared_ptr<std::atomic<bool>> polling_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  QLabel* status_ = nullptr;
  QWidget* buttons_ = nullptr;
  int pollers_started_ = 0;
};

}  // namespace vantorq::gui
