/*
 * Builds tables with a common look and reads back which rows are selected. make_tree creates a
 * frame, puts a QTreeWidget in it and hands it to place_table for behaviour and sizing; a view
 * over its own model can go through table_frame and place_table directly. selected_ids relies on
 * rows keeping their identifier in the first column's Qt::UserRole data.
 */
#include "gui/tables.h"

#include <QHeaderView>
#include <QModelIndex>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorq::gui {

QWidget* table_frame(QWidget* parent) {
  auto* frame = new QWidget(parent);
  frame->setObjectName("table_frame");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  return frame;
}

// The frame must already have a layout, as table_frame gives it, because the view is added to that
// layout at the end. The view needs its columns by then too, since widths are set by index.
void place_table(QWidget* frame, QTreeView* view, const std::vector<Column>& columns, int visible_rows) {
  view->setParent(frame);  // nothing to do for a view made inside its frame
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* header = view->header();
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    view->setColumnWidth(i, columns[i].width);
    // Columns wider than 150 pixels share the spare width; the others keep their width and can be
    // dragged.
    header->setSectionResizeMode(i, columns[i].width > 150 ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
  // Room for every column at its width and the requested rows, so the view
  // needs no horizontal scrolling at its natural size.
  constexpr int row_height = 22;
  constexpr int header_height = 28;
  constexpr int scroll_bar = 16;
  int total_width = 0;
  for (const auto& c : columns) total_width += c.width;
  // Widths of 60, 100 and 90 give 250 + 16 + 4 = 270 pixels; six rows give 22 * 6 + 28 + 4 = 164
  // in height.
  view->setMinimumWidth(total_width + scroll_bar + 4);
  view->setMinimumHeight(row_height * visible_rows + header_height + 4);
  frame->layout()->addWidget(view);
}

Tree make_tree(QWidget* parent, const std::vector<Column>& columns, int visible_rows) {
  QWidget* frame = table_frame(parent);
  auto* view = new QTreeWidget(frame);
  view->setColumnCount(static_cast<int>(columns.size()));
  QStringList headings;
  for (const auto& c : columns) headings << c.heading;
  view->setHeaderLabels(headings);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i)
    view->headerItem()->setData(i, Qt::UserRole, columns[i].id);
  place_table(frame, view, columns, visible_rows);
  return {frame, view};
}

QStringList selected_ids(const QAbstractItemView* view) {
  QStringList ids;
  if (!view || !view->selectionModel()) return ids;
  std::vector<QModelIndex> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows.push_back(index.siblingAtColumn(0));
  // The selection lists every selected cell, so a row appears once per column. Sorting puts the
  // repeats side by side, which unique needs, and returns the ids in table order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const QModelIndex& row : rows) {
    QString id = row.data(Qt::UserRole).toString();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

}  // namespace vantorq::gui
