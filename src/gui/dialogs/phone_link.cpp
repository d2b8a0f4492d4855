#include "gui/dialogs/phone_link.h"

#include <qrencode.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "gui/theme/palette.h"

namespace vantorq::gui {

namespace {

constexpr int QUIET_MODULES = 4;  // the white border a reader needs around the code
constexpr int MODULE_PIXELS = 8;

}  // namespace

QImage qr_image(const QByteArray& text, int module) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M),
                                                     &QRcode_free);
  if (!qr) return {};
  const int side = (qr->width + 2 * QUIET_MODULES) * module;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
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
  auto* address = new QLineEdit(url, this);
  address->setObjectName("phone_url");
  address->setReadOnly(true);
  address->setCursorPosition(0);
  col->addWidget(address);

  note_ = new QLabel(QString("The code works once, for the next %1 minutes. Keep it to yourself: whoever scans it "
                             "first is signed in to your account.")
                         .arg((seconds + 59) / 60),
                     this);
  note_->setObjectName("phone_note");
  note_->setWordWrap(true);
  note_->setStyleSheet(QString("color: %1;").arg(BROWN));
  col->addWidget(note_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  col->addWidget(buttons);
  QTimer::singleShot(seconds * 1000, this, [this] { expire(); });
}

void PhoneLinkDialog::expire() {
  expired_ = true;
  code_->setPixmap(QPixmap());
  code_->setText("This code has expired. Close this and press \"Link a phone...\" again.");
  note_->hide();
}

}  // namespace vantorq::gui
