#pragma once
// Tables: a frame holding a header-only table view with its vertical scroll
// bar at the right. Columns wider than 150 pixels stretch with the view. A row
// that stands for a logged set carries the identifier "lift-{id}" in its first
// column's Qt::UserRole data.

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

namespace vantorq::gui {

struct Column {
  QString id;
  QString heading;
  int width;
};

struct Tree {
  QWidget* frame;
  QTreeWidget* view;
};

// The frame that holds one table. Create the view with the frame as its
// parent: a view moved to another parent has every part of it styled again.
QWidget* table_frame(QWidget* parent);

// Sets up a header-only view (a child of `frame`, its model, if any, already
// set) inside its frame: columns at their widths, left-aligned headings,
// selection of several rows, and room for every column and the requested rows.
void place_table(QWidget* frame, QTreeView* view, const std::vector<Column>& columns, int visible_rows = 12);

Tree make_tree(QWidget* parent, const std::vector<Column>& columns, int visible_rows = 12);

// For a table whose rows change only where its owner then calls
// fit_columns(): the columns sized to their contents keep their width until
// then, instead of measuring every heading and row again each time the view
// is resized (a window's first layout resizes it many times).
void hold_column_widths(QTreeView* view);
// Sizes the columns held by hold_column_widths() to their heading and rows,
// as the view sizes such columns itself.
void fit_columns(QTreeView* view);

// Identifier of a table row ("lift-12"), or empty.
inline QString row_id(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toString() : QString(); }

// Identifiers of the selected rows of any table, top to bottom, each row once.
QStringList selected_ids(const QAbstractItemView* view);

}  // namespace vantorq::gui
