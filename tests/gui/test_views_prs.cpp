/*
 * Logs sets through a harness and checks what the PR tab shows for them: a table with one row per
 * movement, and a chart that sets the selected movement against bodyweight. Logging comes first,
 * then h.refresh(), and the checks read the widgets after that. The second test looks its chart
 * and tree up once and keeps using those pointers, so it also relies on a refresh updating the
 * widgets in place.
 */
#include <gtest/gtest.h>

#include "fixtures/views_harness.h"

using namespace vantorq;
using namespace vantorq::testing;
using Row = std::vector<std::string>;

TEST(PrsTab, RowsCoverMainLiftsLoggedMovementsAndCustomNames) {
  ViewsHarness h;
  // Zercher Squat is logged before Atlas Stone, yet the table expects Atlas Stone first, so custom
  // names do not follow the order of logging.
  h.lift("2025-02-01", "Zercher Squat", 185, 5);
  h.lift("2025-02-01", "Atlas Stone", 220, 1);
  h.lift("2025-02-02", "Box Jump", 24, 1);
  h.lift("2025-02-03", "Box Jump", 26.5, 1);
  h.lift("2025-02-03", "Box Jump", 30, 1, false);      // not done: no record
  h.lift("2025-02-04", "Front Squat", 100, 0, false);  // listed although nothing counts
  h.lift("2025-02-05", "Barbell Row", 135, 10);
  h.lift("2025-02-05", "Barbell Row", 155, 6);
  h.refresh();

  auto* tree = h.find<QTreeWidget>("pr_tree");
  ASSERT_EQ(tree->columnCount(), 13);
  EXPECT_EQ(tree->headerItem()->text(12).toStdString(), "12RM");
  // Each rep column holds the heaviest set with at least that many reps: 155 x 6 fills the first
  // six, 135 x 10 the next two, and nothing reaches twelve. A single counts at its own weight (220
  // x 1 gives 220), while 185 x 5 gives 185 * (1 + 5/30) = 215.8, shown as 216.
  EXPECT_EQ(cells(tree),
            (std::vector<Row>{
                {"Squat", "main", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
                {"Bench Press", "main", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
                {"Deadlift", "main", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
                {"Overhead Press", "main", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
                {"Front Squat", "variation", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
                // 155 x 6 estimates 186, 135 x 10 estimates 180.
                {"Barbell Row", "accessory", "186", "2025-02-05", "155", "155", "155", "155", "155", "155", "135",
                 "135", "-"},
                {"Box Jump", "plyo", "", "2025-02-03", "26.5", "", "", "", "", "", "", "", ""},
                {"Atlas Stone", "custom", "220", "2025-02-01", "220", "-", "-", "-", "-", "-", "-", "-", "-"},
                {"Zercher Squat", "custom", "216", "2025-02-01", "185", "185", "185", "185", "185", "-", "-", "-", "-"},
            }));
  // Each record tells its set and day.
  auto* row = tree->topLevelItem(5);
  EXPECT_EQ(row->toolTip(3).toStdString(), "155 x 6");
  EXPECT_EQ(row->toolTip(4).toStdString(), "155 x 6 on 2025-02-05");
  EXPECT_EQ(row->toolTip(11).toStdString(), "135 x 10 on 2025-02-05");
}

TEST(PrsTab, ChartFollowsTheSelectionWhichSurvivesRefreshes) {
  ViewsHarness h;
  h.lift("2025-02-01", "Squat", 200, 5);
  // This single estimates 190, below the 233.3 of 200 x 5, so the second point has to repeat the
  // earlier best.
  h.lift("2025-02-08", "Squat", 190, 1);
  auto late = h.lift("2025-02-10", "Box Jump", 26, 1);
  h.lift("2025-02-03", "Box Jump", 25, 1);
  h.lift("2025-02-03", "Box Jump", 24, 1);
  h.lift("2025-02-03", "Box Jump", 28, 1, false);
  h.store->set_bodyweight({5, day("2025-02-03"), 181.5});
  h.refresh();

  // Nothing selected: the first main lift, with its running best estimate.
  auto* chart = h.prs->pr_chart();
  EXPECT_EQ(chart->title(), "Squat vs bodyweight");
  ASSERT_EQ(chart->series().size(), 2u);
  EXPECT_EQ(chart->series()[0].label, "Best est. 1RM");
  EXPECT_EQ(chart->series()[0].color, "#4A1942");
  ASSERT_EQ(chart->series()[0].points.size(), 2u);
  EXPECT_NEAR(chart->series()[0].points[1].value, 200 * (1 + 5 / 30.0), 1e-9);  // carried over
  EXPECT_EQ(chart->series()[1].label, "Bodyweight");
  EXPECT_EQ(chart->series()[1].side, gui::Side::right);
  EXPECT_EQ(chart->series()[1].color, "#8B1A1A");

  auto* tree = h.find<QTreeWidget>("pr_tree");
  auto select = [&](const QString& name) {
    tree->clearSelection();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0) == name) tree->topLevelItem(i)->setSelected(true);
  };
  select("Box Jump");
  EXPECT_EQ(chart->title(), "Box Jump vs bodyweight");
  EXPECT_EQ(chart->series()[0].label, "Best height / distance");
  std::vector<std::pair<std::string, double>> points;
  for (const auto& p : chart->series()[0].points) points.emplace_back(iso_date(p.date), p.value);
  // Both done sets of the 3rd appear, the lighter first although 25 was logged before 24. The 28
  // was not done and is left out, and the 26, logged first of all, comes last by its date.
  EXPECT_EQ(points,
            (std::vector<std::pair<std::string, double>>{{"2025-02-03", 24}, {"2025-02-03", 25}, {"2025-02-10", 26}}));

  h.refresh();
  ASSERT_EQ(tree->selectedItems().size(), 1);
  EXPECT_EQ(tree->selectedItems()[0]->text(0), "Box Jump");
  EXPECT_EQ(chart->title(), "Box Jump vs bodyweight");

  // Once the exercise is no longer listed the selection goes with it.
  for (const auto& e : h.store->lifts())
    if (e.exercise == "Box Jump") h.store->delete_lift(*e.id);
  (void)late;
  h.refresh();
  EXPECT_TRUE(tree->selectedItems().isEmpty());
  EXPECT_EQ(chart->title(), "Squat vs bodyweight");
}
