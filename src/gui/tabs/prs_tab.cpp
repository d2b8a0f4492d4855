/*
 * Fills a table with one row per listed exercise and charts one of them against bodyweight.
 * refresh rebuilds the rows from the sets it is given, restores the selection by exercise name and
 * then draws the chart from those same sets. A selection change by the user takes the other path,
 * where the chart reads the sets from the store again. Jumps are treated apart throughout: they
 * have no estimated 1RM, so their record is the plain best value.
 */
#include "gui/tabs/prs_tab.h"
#include "gui/theme/palette.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/tables.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "vantorq/exercises.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {}  // namespace

// Measures with the heading font rather than the view's own, and adds 16 pixels of room. A heading
// 70 pixels wide needs 86, so a column of 75 grows to 86 while one of 90 stays as it is.
void fit_headings(QTreeView* view) {
  QFont f = view->font();
  f.setPointSize(10);
  f.setBold(true);
  QFontMetrics fm(f);
  const QAbstractItemModel* model = view->model();
  for (int i = 0; i < model->columnCount(); ++i) {
    int need = fm.horizontalAdvance(model->headerData(i, Qt::Horizontal).toString()) + 16;
    if (view->columnWidth(i) < need) view->setColumnWidth(i, need);
  }
}

PrsTab::PrsTab(SharedValues& values, Store& store, QWidget* parent) : QWidget(parent), values_(values), store_(store) {
  setObjectName("prs_tab");
  auto* layout = tab_column(this, 0);

  std::vector<Column> columns{
      {"ex", "Exercise", 200}, {"type", "Type", 75}, {"best", "Best e1RM", 75}, {"date", "Set on", 90}};
  // refresh appends its cells in this same order, four fixed columns and then one per rep count,
  // so the two loops must change together.
  for (int n : REP_MAX_COUNTS) {
    QString h = QString::number(n) + "RM";
    columns.push_back({h, h, 52});
  }
  Tree t = make_tree(this, columns, 12);
  tree_ = t.view;
  tree_->setObjectName("pr_tree");
  fit_headings(tree_);
  layout->addWidget(t.frame, 3);

  auto* note = new QLabel(
      "Every movement and variation you've logged. NRM = heaviest weight for at least N reps. "
      "Jumps: 1RM = best height / distance. Select a row to chart it.",
      this);
  note->setObjectName("pr_note");
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addSpacing(6);

  chart_ = new Chart(this, 260);
  chart_->setObjectName("pr_chart");
  layout->addWidget(chart_, 2);

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { draw_pr_chart(); });
}

void PrsTab::refresh(const std::vector<LogEntry>& entries) {
  QSet<QString> selected;
  for (auto* item : tree_->selectedItems()) selected.insert(row_id(item));
  {
    // Clearing the tree and selecting rows again would emit itemSelectionChanged and redraw the
    // chart from a half-filled table. The blocker ends with this scope, and the single redraw
    // follows it.
    QSignalBlocker block(tree_);
    tree_->clear();
    const LiftIndex index(entries);
    for (const auto& name : listed_exercises(entries)) {
      const Exercise* ex = CATALOG().find(name);
      const bool plyo = is_plyo(name);
      // A name the catalogue doesn't know gives a null pointer here and is shown as custom.
      QStringList cells{qs(name), ex ? qs(ex->category) : QString("custom")};
      auto maxes = rep_maxes(index, name);
      // "Set on": the day of the record the row leads with (the best estimate, or a jump's best).
      std::optional<LogEntry> lead;
      if (plyo) {
        cells << "";
        if (auto it = maxes.find(1); it != maxes.end()) lead = it->second;
      } else {
        lead = best_e1rm(index, name);
        cells << (lead ? qs(fmt_whole(lead->e1rm())) : QString("-"));
      }
      cells << (lead ? qs(iso_date(lead->date)) : QString("-"));
      // The list index is the column number, so the fourth entry lands on the Set on column. The
      // loop below has to add one tip for each cell, even an empty one, to keep the two in step.
      QStringList tips{QString(), QString(), QString(),
                       lead ? qs(fmt_num(lead->weight) + " x " + std::to_string(lead->reps)) : QString()};
      for (int n : REP_MAX_COUNTS) {
        if (plyo && n != 1) {
          cells << "";
          tips << QString();
          continue;
        }
        auto it = maxes.find(n);
        cells << (it != maxes.end() ? qs(fmt_num(it->second.weight)) : QString("-"));
        // Shows the reps really done, which can be more than the column's count: a set of 5 can
        // hold the 3RM.
        tips << (it != maxes.end() ? qs(fmt_num(it->second.weight) + " x " + std::to_string(it->second.reps) + " on " +
                                        iso_date(it->second.date))
                                   : QString());
      }
      auto* item = new QTreeWidgetItem(tree_, cells);
      item->setData(0, Qt::UserRole, qs(name));
      for (int c = 0; c < tips.size(); ++c)
        if (!tips[c].isEmpty()) item->setToolTip(c, tips[c]);
      if (selected.contains(qs(name))) item->setSelected(true);
    }
  }
  draw_pr_chart(entries);
}

void PrsTab::draw_pr_chart() { draw_pr_chart(store_.lifts()); }

void PrsTab::draw_pr_chart(const std::vector<LogEntry>& entries) {
  // The first main lift stands in when no row is selected; otherwise the topmost selected row
  // wins, whatever order the rows were picked in.
  std::string exercise = MAIN().front();
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    auto* item = tree_->topLevelItem(i);
    if (item->isSelected()) {
      exercise = row_id(item).toStdString();
      break;
    }
  }
  ChartSeries main{"", {}, COLORS[0], Side::left};
  if (is_plyo(exercise)) {
    main.label = "Best height / distance";
    for (const auto& e : entries)
      if (e.exercise == exercise && e.done && e.weight > 0) main.points.push_back({e.date, e.weight});
    // Every done set stays a point here, not just the day's best. Within one day the values rise,
    // so 60 and then 55 are plotted as 55, 60 and the day ends on its best.
    std::stable_sort(main.points.begin(), main.points.end(), [](const ChartPoint& a, const ChartPoint& b) {
      long da = day_number(a.date), db = day_number(b.date);
      return da != db ? da < db : a.value < b.value;
    });
  } else {
    main.label = "Best est. 1RM";
    for (const auto& [date, value] : e1rm_history(entries, exercise)) main.points.push_back({date, value});
  }
  ChartSeries bw{"Bodyweight", {}, COLORS[1], Side::right};
  for (const auto& b : store_.bodyweights()) bw.points.push_back({b.date, b.weight});
  chart_->plot(exercise + " vs bodyweight", {std::move(main), std::move(bw)});
}

}  // namespace vantorq::gui
