#pragma once
// "Link a phone...": the address that signs the phone app in to this
// device's account, as a QR code for the phone's camera and as text.

#include <QDialog>
#include <QImage>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;

namespace vantorq::gui {

// The QR code of `text` (error correction M), `module` pixels a module, with
// the quiet zone of 4 modules around it, black on white. A null image when
// the text doesn't fit in a QR code.
QImage qr_image(const QByteArray& text, int module);

class PhoneLinkDialog : public QDialog {
 public:
  // `seconds`: how long the address works; after that the code is hidden.
  PhoneLinkDialog(const QString& url, int seconds, QWidget* parent = nullptr);

  // What became of the code, asked of the server away from the window's
  // thread: "waiting", "connected" or "expired" (anything else, or an
  // exception, is asked again next time).
  using AskState = std::function<std::string()>;
  // Asks every `interval_ms` while the dialog is open, one question at a
  // time, until the phone has connected or the code has expired.
  void watch(AskState ask, int interval_ms = 2000);

  const QString& url() const { return url_; }
  QLabel* code() const { return code_; }
  bool expired() const { return expired_; }
  bool connected() const { return connected_; }
  void expire();
  // The phone has its sign-in: the code is hidden and the dialog says so.
  void phone_connected();

 private:
  void ask_now();
  // The code and its address give way to `text`, and no more questions are asked.
  void replace_code(const QString& text);

  QString url_;
  QLabel* code_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLabel* note_ = nullptr;
  QTimer* watcher_ = nullptr;
  AskState ask_;
  bool asking_ = false;
  bool expired_ = false;
  bool connected_ = false;
};

}  // namespace vantorq::gui
