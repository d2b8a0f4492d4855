#pragma once
// "Link a phone...": the address that signs the phone app in to this
// device's account, as a QR code for the phone's camera and as text.

#include <QDialog>
#include <QImage>

class QLabel;

namespace vantorq::gui {

// The QR code of `text` (error correction M), `module` pixels a module, with
// the quiet zone of 4 modules around it, black on white. A null image when
// the text doesn't fit in a QR code.
QImage qr_image(const QByteArray& text, int module);

class PhoneLinkDialog : public QDialog {
 public:
  // `seconds`: how long the address works; after that the code is hidden.
  PhoneLinkDialog(const QString& url, int seconds, QWidget* parent = nullptr);

  const QString& url() const { return url_; }
  QLabel* code() const { return code_; }
  bool expired() const { return expired_; }
  void expire();

 private:
  QString url_;
  QLabel* code_ = nullptr;
  QLabel* note_ = nullptr;
  bool expired_ = false;
};

}  // namespace vantorq::gui
