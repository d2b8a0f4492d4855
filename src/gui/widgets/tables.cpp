#include "gui/widgets/tables.h"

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
  // Number and short columns are as wide as their heading and values; the
  // text columns (given more than 150 pixels, else the first) share the rest.
  const int n = static_cast<int>(columns.size());
  const bool any_text = std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.width > 150; });
  // Every width before any mode: a width set while a column sized to its
  // contents waits for its size would measure that column again first.
  for (int i = 0; i < n; ++i) view->setColumnWidth(i, columns[i].width);
  int least = 0;
  for (int i = 0; i < n; ++i) {
    const bool text = any_text ? columns[i].width > 150 : i == 0;
    header->setSectionResizeMode(i, text ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    least += text ? std::min(columns[i].width, 120) : columns[i].width;
  }
  // Room for the columns and the requested rows, so the view needs no
  // horizontal scrolling at its natural size.
  constexpr int row_height = 22;
  constexpr int header_height = 28;
  constexpr int scroll_bar = 16;
  view->setMinimumWidth(least + scroll_bar + 4);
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

namespace {
constexpr const char* HELD_COLUMNS = "held_columns";
}  // namespace

void hold_column_widths(QTreeView* view) {
  QHeaderView* header = view->header();
  QList<int> held;
  for (int i = 0; i < header->count(); ++i) {
    if (header->sectionResizeMode(i) != QHeaderView::ResizeToContents) continue;
    header->setSectionResizeMode(i, QHeaderView::Fixed);
    held << i;
  }
  header->setProperty(HELD_COLUMNS, QVariant::fromValue(held));
}

void fit_columns(QTreeView* view) {
  QHeaderView* header = view->header();
  header->ensurePolished();  // the heading's font is the style's
  for (int i : header->property(HELD_COLUMNS).value<QList<int>>()) {
    const int rows = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(i);  // -1 without rows
    const int width = std::max(header->sectionSizeHint(i), rows);
    header->resizeSection(i, std::clamp(width, header->minimumSectionSize(), header->maximumSectionSize()));
  }
}

QStringList selected_ids(const QAbstractItemView* view) {
  QStringList ids;
  if (!view || !view->selectionModel()) return ids;
  std::vector<QModelIndex> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows.push_back(index.siblingAtColumn(0));
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const QModelIndex& row : rows) {
    QString id = row.data(Qt::UserRole).toString();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

}  // namespace vantorq::gui
