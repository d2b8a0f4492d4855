#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTreeView>

#include <algorithm>
#include <iterator>

#include "fixtures/views_harness.h"

#include "gui/tabs/session_headings.h"
#include "gui/widgets/tables.h"

using namespace vantorq;
using namespace vantorq::testing;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Saves one planned Squat set of week 3, day 2 (day index 1), dated 2025-01-22.
void save_log_planned_squat(ViewsHarness& h, double weight, int set_no) {
  LogEntry planned;
  planned.date = day("2025-01-22");
  planned.exercise = "Squat";
  planned.weight = weight;
  planned.reps = 6;
  planned.set_no = set_no;
  h.store->save_workout(3, 1, {planned});
}

}  // namespace

TEST(LogTab, StartsWithTodayTheFirstMainLiftAndFiveReps) {
  ViewsHarness h;
  EXPECT_EQ(h.log->log_vars.date.str(), "2025-03-05");
  EXPECT_EQ(h.find<QComboBox>("log_ex")->currentText().toStdString(), "Squat");
  EXPECT_EQ(h.find<QSpinBox>("log_r")->value(), 5);
  EXPECT_EQ(h.find<QComboBox>("log_ex")->count(), 58);  // the standard catalogue
}

TEST(LogTab, AddedSetsReachEveryTabAndReportNewRecords) {
  ViewsHarness h;
  h.type("log_date", "2025-03-03");
  h.type("log_w", "200");
  h.click("log_add");

  auto stored = h.store->lifts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].exercise, "Squat");
  EXPECT_EQ(stored[0].reps, 5);
  EXPECT_EQ(stored[0].kind, "training");
  EXPECT_TRUE(stored[0].done);
  EXPECT_FALSE(stored[0].week);
  EXPECT_EQ(h.log->log_vars.w.str(), "");  // weight emptied, the rest stays
  EXPECT_EQ(h.log->log_vars.date.str(), "2025-03-03");
  EXPECT_EQ(h.log->log_vars.r.str(), "5");

  ASSERT_EQ(h.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.dialogs.shown[0].title, "New PR!");
  EXPECT_EQ(h.dialogs.shown[0].text.toStdString(),
            "Squat\n\nEstimated 1RM 233\n1RM 200\n2RM 200\n3RM 200\n4RM 200\n5RM 200");

  // The same set again beats nothing.
  h.type("log_w", "200");
  h.click("log_add");
  EXPECT_EQ(h.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.store->lifts().size(), 2u);

  // 3 at 205: heavier for 1 to 3 reps, lower estimate.
  h.type("log_w", "205");
  h.find<QSpinBox>("log_r")->setValue(3);
  h.click("log_add");
  ASSERT_EQ(h.dialogs.shown.size(), 2u);
  EXPECT_EQ(h.dialogs.shown[1].text.toStdString(), "Squat\n\n1RM 205\n2RM 205\n3RM 205");

  // The PRs tab and the Progress tab follow.
  auto prs = cells(h.find<QTreeWidget>("pr_tree"));
  ASSERT_FALSE(prs.empty());
  EXPECT_EQ(prs[0], (std::vector<std::string>{"Squat", "main", "233", "2025-03-03", "205", "205", "205", "200", "200",
                                              "-", "-", "-", "-"}));
  const auto& lift_series = h.progress->lift_chart()->series();
  ASSERT_FALSE(lift_series.empty());
  EXPECT_EQ(lift_series[0].label, "Squat");
  ASSERT_EQ(lift_series[0].points.size(), 1u);  // one date
  EXPECT_NEAR(lift_series[0].points[0].value, 200 * (1 + 5 / 30.0), 1e-9);

  // A name outside the catalogue is its own exercise.
  h.type_combo("log_ex", "  Sled Push ");
  h.type("log_w", "300");
  h.click("log_add");
  EXPECT_EQ(h.store->lifts().back().exercise, "Sled Push");
  prs = cells(h.find<QTreeWidget>("pr_tree"));
  EXPECT_EQ(prs.back()[0], "Sled Push");
  EXPECT_EQ(prs.back()[1], "custom");
}

TEST(LogTab, IncompleteFormsAreRefusedAndNothingIsStored) {
  struct Case {
    const char *date, *ex, *w, *r;
    const char* wrong;  // what the message says was wrong
  } cases[] = {
      {"2025-03-03", "Squat", "", "5", "Weight / height must be a number greater than 0."},     // no weight
      {"2025-03-03", "Squat", "0", "5", "Weight / height must be a number greater than 0."},    // not above 0
      {"2025-03-03", "Squat", "abc", "5", "Weight / height must be a number greater than 0."},  // not a number
      {"2025-02-30", "Squat", "200", "5", "2025-02-30 is not a date."},                         // impossible date
      {"03/03/2025", "Squat", "200", "5", "03/03/2025 is not a date."},                         // wrong date form
      {"2025-03-03", "   ", "200", "5", "Exercise is empty."},                                  // no exercise
      {"2025-03-03", "Squat", "200", "0.5", "Reps must be a whole number of at least 1."},      // whole reps below 1
      {"2025-03-03", "Squat", "200", "", "Reps must be a whole number of at least 1."},         // no reps
  };
  for (const auto& c : cases) {
    ViewsHarness h;
    h.log->log_vars.date.set(c.date);
    h.log->log_vars.ex.set(c.ex);
    h.log->log_vars.w.set(c.w);
    h.log->log_vars.r.set(c.r);
    h.click("log_add");
    ASSERT_EQ(h.dialogs.shown.size(), 1u) << c.date << c.ex << c.w << c.r;
    EXPECT_EQ(h.dialogs.shown[0].kind, "error");
    EXPECT_EQ(h.dialogs.shown[0].title, "Log");
    EXPECT_EQ(h.dialogs.shown[0].text.toStdString(),
              std::string("Enter date (YYYY-MM-DD), exercise, weight and reps\n\n") + c.wrong);
    EXPECT_TRUE(h.store->lifts().empty());
  }
}

TEST(LogTab, ReadsRepsAsWholeNumbersAndWeightsLeniently) {
  ViewsHarness h;
  h.log->log_vars.w.set(" 102.5 ");
  h.log->log_vars.r.set("2.7");
  h.click("log_add");
  auto stored = h.store->lifts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].weight, 102.5);
  EXPECT_EQ(stored[0].reps, 2);
}

TEST(LogTab, ListsEverySetNewestFirstWithTypeAndDone) {
  ViewsHarness h;
  h.lift("2025-03-01", "Bench Press", 155, 15);  // estimate 232.5 shows as 232
  h.lift("2025-03-02", "Deadlift", 300, 5);
  h.lift("2025-03-02", "Squat", 225, 0, false);  // stored later on the same date
  save_log_planned_squat(h, 185.5, 2);
  h.log->done_only()->setChecked(false);  // every set, done or not
  h.refresh();

  auto* view = h.find<QTreeView>("log_tree");
  EXPECT_EQ(headings(view), (std::vector<std::string>{"Date", "Exercise", "Weight", "Reps", "Est. 1RM", "Type", "Done",
                                                      "Plates per side"}));
  // Plates per side on a 45 lb bar with two pairs of each plate; 185.5 can't be loaded.
  EXPECT_EQ(cells(view),
            (Rows{{"2025-03-02", "Squat", "225", "0", "", "training", "-", "45 + 45"},
                  {"2025-03-02", "Deadlift", "300", "5", "350", "training", "\u2713", "45 + 45 + 35 + 2.5"},
                  {"2025-03-01", "Bench Press", "155", "15", "232", "training", "\u2713", "45 + 10"},
                  {"2025-01-22", "Squat", "185.5", "6", "223", "training wk3 d2 s2", "\u2713", "~ 185 / 190"}}));
}

TEST(LogTab, DeleteSelectedRemovesTheSetsEverywhere) {
  ViewsHarness h;
  auto keep = h.lift("2025-03-01", "Squat", 200, 5);
  auto gone = h.lift("2025-03-02", "Box Squat", 180, 3);
  auto also_gone = h.lift("2025-03-03", "Front Squat", 150, 3);
  h.refresh();
  auto* view = h.find<QTreeView>("log_tree");
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(row_id(view, 0).toStdString(), "lift-" + std::to_string(*also_gone.id));
  EXPECT_EQ(row_id(view, 1).toStdString(), "lift-" + std::to_string(*gone.id));
  select_row(view, 0);
  select_row(view, 1);
  h.click("log_delete");

  auto stored = h.store->lifts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, keep.id);
  EXPECT_EQ(cells(view), (Rows{{"2025-03-01", "Squat", "200", "5", "233", "training", "\u2713", "45 + 25 + 5 + 2.5"}}));
  EXPECT_FALSE(view->selectionModel()->hasSelection());
  for (const auto& row : cells(h.find<QTreeWidget>("pr_tree"))) {
    EXPECT_NE(row[0], "Box Squat");
    EXPECT_NE(row[0], "Front Squat");
  }

  // Nothing selected: nothing deleted, the tabs are refreshed all the same.
  int before = h.refreshes;
  h.click("log_delete");
  EXPECT_EQ(h.store->lifts().size(), 1u);
  EXPECT_EQ(h.refreshes, before + 1);
}

// An estimated 1RM only where it means something: a loaded lift.
TEST(LogTab, EstimatesOnlyForLoadedLifts) {
  ViewsHarness h;
  struct Case {
    const char* exercise;
    double weight;
    int reps;
    bool estimate;
  };
  const Case cases[] = {{"Squat", 200, 5, true},          {"Hang Clean", 100, 3, true},
                        {"Plank", 85, 30, false},         {"Box Jump", 30, 3, false},
                        {"Chin-up", 0, 8, false},         {"Medicine Ball Throw", 6, 5, false},
                        {"Farmer's Carry", 70, 40, false}};
  for (const Case& c : cases) h.lift("2025-03-03", c.exercise, c.weight, c.reps);
  h.refresh();
  const auto rows = cells(h.log->log_tree());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const auto& row : rows) {
    const auto it =
        std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return row[1] == c.exercise; });
    ASSERT_NE(it, std::end(cases)) << row[1];
    EXPECT_EQ(!row[4].empty(), it->estimate) << row[1] << " " << row[4];
  }
}

// Type-to-filter, a click on a heading to sort, and Enter in Reps to log a set
// that is then selected and in view.
TEST(LogTab, FilterSortAndEnterInReps) {
  ViewsHarness h;
  h.lift("2025-03-01", "Squat", 200, 5);
  h.lift("2025-03-02", "Bench Press", 150, 5);
  h.lift("2025-03-03", "Front Squat", 160, 3);
  h.refresh();
  QTreeView* tree = h.log->log_tree();
  h.type("log_filter", "squ");  // any case, anywhere in the name
  std::vector<std::string> shown;
  for (const auto& row : cells(tree)) shown.push_back(row[1]);
  EXPECT_EQ(shown, (std::vector<std::string>{"Front Squat", "Squat"}));
  h.type("log_filter", "");
  ASSERT_EQ(cells(tree).size(), 3u);

  tree->header()->setSortIndicator(2, Qt::AscendingOrder);  // as a click on "Weight"
  std::vector<std::string> weights;
  for (const auto& row : cells(tree)) weights.push_back(row[2]);
  EXPECT_EQ(weights, (std::vector<std::string>{"150", "160", "200"}));

  h.type("log_date", "2025-03-04");
  h.type("log_w", "155");
  auto* reps = h.find<QSpinBox>("log_r");
  reps->setFocus();
  QTest::keyClick(reps, Qt::Key_Return);
  ASSERT_EQ(h.store->lifts().size(), 4u);
  const QModelIndex current = tree->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.siblingAtColumn(2).data().toString(), "155");  // the new set, in the weight order
  EXPECT_EQ(current.row(), 1);
}

// Listed by date, each day's sets sit under one heading naming the session;
// sorted by another column the headings go, as the days are mixed.
TEST(LogTab, SetsAreGroupedUnderTheirDayWhenListedByDate) {
  ViewsHarness h;
  h.lift("2025-03-03", "Squat", 200, 5);
  h.lift("2025-03-03", "Bench Press", 150, 5);
  h.lift("2025-03-03", "Squat", 205, 5);
  h.lift("2025-03-04", "Deadlift", 300, 5);
  save_log_planned_squat(h, 185, 1);
  h.refresh();
  QTreeView* tree = h.log->log_tree();
  auto headings = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < tree->model()->rowCount(); ++r)
      out.push_back(tree->model()->index(r, 0).data(gui::SESSION_HEADING_ROLE).toString().toStdString());
    return out;
  };
  const std::string dot = "  \u00b7  ";
  const std::string mar4 = "Tuesday 4 March 2025" + dot + "1 set: Deadlift";
  const std::string mar3 = "Monday 3 March 2025" + dot + "3 sets: Squat, Bench Press";  // in the order logged
  const std::string jan22 = "Wednesday 22 January 2025" + dot + "week 3, day 2" + dot + "1 set: Squat";
  EXPECT_EQ(headings(), (std::vector<std::string>{mar4, mar3, "", "", jan22}));
  // A heading row is taller by the band; the set's own cells keep their place below it.
  tree->window()->resize(1180, 760);
  EXPECT_GT(tree->visualRect(tree->model()->index(1, 0)).height(),
            tree->visualRect(tree->model()->index(2, 0)).height());

  tree->header()->setSortIndicator(2, Qt::AscendingOrder);
  EXPECT_EQ(headings(), std::vector<std::string>(5, ""));
  tree->header()->setSortIndicator(0, Qt::AscendingOrder);  // oldest first, still grouped
  EXPECT_EQ(headings(), (std::vector<std::string>{jan22, mar3, "", "", mar4}));

  // The filter narrows the days' counts to what is listed.
  h.type("log_filter", "squat");
  EXPECT_EQ(headings()[1], "Monday 3 March 2025" + dot + "2 sets: Squat");
}
