#include "gui/panels/tip_strip.h"
#include "gui/theme/theme.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolButton>

namespace vantorq::gui {

TipStrip::TipStrip(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(1);  // the one-line form follows the strip's width, never sets it
  auto* close = new QToolButton(this);
  close->setObjectName("tip_close");
  close->setText(QString::fromUtf8("\u2715"));
  close->setToolTip("Hide the tip until tomorrow");
  close->setAutoRaise(true);
  close->setCursor(Qt::ArrowCursor);
  // Drawn flat on the strip, in its light text.
  close->setProperty("flat", true);
  set_button_padding(close, 4, 0);
  QPalette ink = close->palette();
  ink.setColor(QPalette::ButtonText, QColor(BYZ.ivory));
  close->setPalette(ink);
  QFont f = close->font();
  f.setPointSize(10);
  close->setFont(f);
  close->setFocusPolicy(Qt::TabFocus);
  connect(close, &QToolButton::clicked, this, [this] {
    hide();
    if (on_dismiss) on_dismiss();
  });
  close_ = close;
  show_text();
}

void TipStrip::set_folded(bool folded) {
  folded_ = folded;
  show_text();
}

void TipStrip::show_text() {
  setToolTip(folded_ ? "Click to show the whole tip" : "Click to fold the tip to one line");
  setWordWrap(!folded_);
  if (!folded_) {
    setText(full_);
    return;
  }
  // One line: as much of the tip as fits, then an ellipsis.
  const QMargins m = contentsMargins();
  const int room = std::max(40, contentsRect().width() - m.left() - m.right() - 24);
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, room));
}

void TipStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    set_folded(!folded_);
    if (on_toggle) on_toggle(folded_);
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void TipStrip::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // The close button sits at the top right, over the strip's right padding.
  const QSize s = close_->sizeHint();
  close_->setGeometry(width() - s.width() - 2, 2, s.width(), std::min(s.height(), height() - 4));
  if (folded_) show_text();
}

}  // namespace vantorq::gui
