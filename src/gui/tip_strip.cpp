#include "gui/tip_strip.h"

#include <QMouseEvent>
#include <QResizeEvent>

namespace vantorq::gui {

TipStrip::TipStrip(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(1);  // the one-line form follows the strip's width, never sets it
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
  if (folded_) show_text();
}

}  // namespace vantorq::gui
