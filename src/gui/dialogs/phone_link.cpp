/*
 * Draws an address as a QR code, shows it beside the plain text, and hides both once the code is
 * used or out of date. Two things can end the display: a one-shot timer started in the constructor
 * and the answers that watch() polls for. Each poll runs on its own thread and hands its answer
 * back to the window's thread, so the dialog's flags are read and written there alone. Both
 * endings go through replace_code(), which also stops the polling.
 */
#include "gui/dialogs/phone_link.h"

#include <qrencode.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <thread>

#include "gui/theme/palette.h"
#include "gui/theme/theme.h"

namespace vantorq::gui {

namespace {

constexpr int QUIET_MODULES = 4;  // the white border a reader needs around the code
constexpr int MODULE_PIXELS = 8;

}  // namespace

QImage qr_image(const QByteArray& text, int module) {
  // Version 0 lets the library pick the smallest code that holds the text. The deleter frees the
  // result on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M),
                                                     &QRcode_free);
  if (!qr) return {};
  // The border counts on both sides: a code 25 modules wide at 8 pixels a module gives (25 + 2 *
  // 4) * 8 = 264 pixels.
  const int side = (qr->width + 2 * QUIET_MODULES) * module;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // Modules are stored row by row, one byte each, and only the lowest bit says whether a module is
  // dark.
  for (int y = 0; y < qr->width; ++y)
    for (int x = 0; x < qr->width; ++x)
      if (qr->data[y * qr->width + x] & 1)
        painter.fillRect((x + QUIET_MODULES) * module, (y + QUIET_MODULES) * module, module, module, Qt::black);
  return image;
}

PhoneLinkDialog::PhoneLinkDialog(const QString& url, int seconds, QWidget* parent) : QDialog(parent), url_(url) {
  setObjectName("phone_link");
  setWindowTitle("Link a phone");
  auto* col = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Scan this code with the phone's camera. It opens Vantorq on the phone, signed in to this account - "
      "no password to type.",
      this);
  intro->setWordWrap(true);
  col->addWidget(intro);

  code_ = new QLabel(this);
  code_->setObjectName("phone_qr");
  code_->setAlignment(Qt::AlignCenter);
  const QImage image = qr_image(url.toUtf8(), MODULE_PIXELS);
  if (image.isNull()) code_->setText("This address is too long for a QR code: type it on the phone.");
  else code_->setPixmap(QPixmap::fromImage(image));
  col->addWidget(code_, 0, Qt::AlignHCenter);

  // A line of its own, to read or copy whole: the address has no spaces to wrap at.
  address_ = new QLineEdit(url, this);
  address_->setObjectName("phone_url");
  address_->setReadOnly(true);
  address_->setCursorPosition(0);
  col->addWidget(address_);

  // Minutes are rounded up: 61 seconds give (61 + 59) / 60 = 2, and 600 give 10.
  note_ = new QLabel(QString("The code works once, for the next %1 minutes. Keep it to yourself: whoever scans it "
                             "first is signed in to your account.")
                         .arg((seconds + 59) / 60),
                     this);
  note_->setObjectName("phone_note");
  note_->setWordWrap(true);
  set_text_look(note_, BROWN);
  col->addWidget(note_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  col->addWidget(buttons);
  // Runs even if watch() is never called. A phone that has connected keeps its message when the
  // time is up.
  QTimer::singleShot(seconds * 1000, this, [this] {
    if (!connected_) expire();
  });
  // Closed is closed: no more questions to the server (the dialog itself may live on a little).
  connect(this, &QDialog::finished, this, [this] {
    if (watcher_) watcher_->stop();
  });
}

// Calling this again swaps the question and restarts the interval on the same timer. The first
// question goes out after one interval, not at once.
void PhoneLinkDialog::watch(AskState ask, int interval_ms) {
  ask_ = std::move(ask);
  if (!watcher_) {
    watcher_ = new QTimer(this);
    connect(watcher_, &QTimer::timeout, this, &PhoneLinkDialog::ask_now);
  }
  watcher_->start(interval_ms);
}

void PhoneLinkDialog::ask_now() {
  // A tick that comes while an answer is still due is skipped, so slow answers don't pile up
  // threads.
  if (asking_ || !ask_) return;
  asking_ = true;
  QPointer<PhoneLinkDialog> self(this);
  // The thread is detached, so closing the dialog never waits for the server. It works on its own
  // copy of the question, which can outlive the dialog, and so must whatever the question refers
  // to.
  std::thread([self, ask = ask_] {
    std::string state;
    try {
      state = ask();
    } catch (const std::exception&) {
      // no answer this time (the connection dropped, say): asked again at the next tick
    }
    // Posted to the application object because the dialog may be gone by now; the guarded pointer
    // is tested on the window's thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, state] {
          if (!self) return;
          self->asking_ = false;
          // The watcher is also stopped once the code has been replaced, so a late "connected"
          // can't overwrite the expiry message.
          if (!self->watcher_ || !self->watcher_->isActive()) return;  // closed meanwhile
          if (state == "connected") self->phone_connected();
          else if (state == "expired" && !self->connected_) self->expire();
        },
        Qt::QueuedConnection);
  }).detach();
}

void PhoneLinkDialog::phone_connected() {
  connected_ = true;
  replace_code("Phone connected. It has a sign-in of its own to this account; you can close this.");
}

void PhoneLinkDialog::expire() {
  expired_ = true;
  replace_code("This code has expired. Close this and press \"Link a phone...\" again.");
}

void PhoneLinkDialog::replace_code(const QString& text) {
  // Stopping comes first and has a second effect: ask_now() drops an answer that is still under
  // way.
  if (watcher_) watcher_->stop();
  code_->setPixmap(QPixmap());
  code_->setText(text);
  address_->hide();
  note_->hide();
}

}  // namespace vantorq::gui
