#pragma once
// The PRs tab: the record table of every movement logged (and every main
// lift), and a chart of the selected one against bodyweight.

#include <QWidget>
#include <string>
#include <vector>

#include "gui/shared_values.h"
#include "gui/widgets/chart.h"
#include "vantorq/tracking.h"

class QTreeView;
class QTreeWidget;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

class PrsTab : public QWidget {
 public:
  PrsTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Refills the table (keeping the selection of exercises still listed) and redraws the chart.
  void refresh(const std::vector<LogEntry>& entries);
  // Charts the first selected exercise, or the first main lift, from the store.
  void draw_pr_chart();
  // The same from every logged set, already read (store order).
  void draw_pr_chart(const std::vector<LogEntry>& entries);

  QTreeWidget* pr_tree() const { return tree_; }
  Chart* pr_chart() const { return chart_; }

 private:
  SharedValues& values_;
  Store& store_;
  QTreeWidget* tree_;
  Chart* chart_;
};

// Widens any column whose heading (bold, 10 points, as the theme draws it)
// would not fit its width; the tabs' tables share this.
void fit_headings(QTreeView* view);

// The table's exercises: catalogue exercises that were logged (any set) or are
// main lifts, in catalogue order, then other logged names sorted as text.
std::vector<std::string> pr_rows(const std::vector<LogEntry>& entries);

}  // namespace vantorq::gui
