/*
 * Draws a heading band above the rows that carry a heading, inside the row itself, so no extra
 * model row is needed. sizeHint makes such a row taller by the band's height and paint uses that
 * same height to push the normal cell down, so both must compute it alike.
 */
#include "gui/tabs/session_headings.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

#include "gui/theme/palette.h"

namespace vantorq::gui {

namespace {

// Read from column 0 whichever cell is asked for, so all cells of a row agree on having a band.
QString heading_of(const QModelIndex& index) { return index.siblingAtColumn(0).data(SESSION_HEADING_ROLE).toString(); }

}  // namespace

QSize SessionHeadingDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (!heading_of(index).isEmpty()) size.setHeight(size.height() + band_height(option.fontMetrics));
  return size;
}

void SessionHeadingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const QString heading = heading_of(index);
  if (heading.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QFont bold = option.font;
  bold.setBold(true);
  const int band = band_height(option.fontMetrics);
  const QRect band_rect(option.rect.left(), option.rect.top(), option.rect.width(), band);
  QStyleOptionViewItem cell = option;
  // setTop moves only the upper edge; the cell keeps its normal height below the band.
  cell.rect.setTop(option.rect.top() + band);
  QStyledItemDelegate::paint(painter, cell, index);

  // Each cell paints its own piece of the band; the text starts at the row's
  // left edge, so the pieces join into one line across the columns.
  painter->save();
  painter->setClipRect(band_rect);
  painter->fillRect(band_rect, QColor(BYZ.parchment));
  painter->setPen(QPen(QColor(BYZ.gold), 1));
  painter->drawLine(band_rect.bottomLeft(), band_rect.bottomRight());
  int row_left = option.rect.left();
  // The position turns negative when the view is scrolled sideways, so the heading scrolls along
  // with the columns.
  if (const auto* view = qobject_cast<const QTreeView*>(option.widget))
    row_left = view->header()->sectionViewportPosition(view->header()->logicalIndex(0));
  painter->setFont(bold);
  painter->setPen(QColor(BYZ.purple));
  // Far wider than a cell on purpose: each cell draws the whole text and the clip keeps its own
  // slice.
  const QRect text_rect(row_left + 6, band_rect.top(), 4000, band - 1);
  painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, heading);
  painter->restore();
}

}  // namespace vantorq::gui
