#pragma once
// Date headings over the Log's sets: the first set of each day carries a band
// above it naming the session, drawn across the whole row. The rows stay one
// per set, so selection, deletion and keyboard movement are untouched.

#include <QStyledItemDelegate>

namespace vantorq::gui {

// The model role holding a row's heading text, or nothing for a row without one.
inline constexpr int SESSION_HEADING_ROLE = Qt::UserRole + 1;

class SessionHeadingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The band's height for a view's font.
  static int band_height(const QFontMetrics& fm) { return fm.height() + 10; }
};

}  // namespace vantorq::gui
