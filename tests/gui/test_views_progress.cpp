/*
 * Checks the progress tab's lift, plyometrics and body charts by writing records to the harness's
 * store and reading back the series, colours, axes and standard lines. Data written to the store,
 * or a changed unit or height, reaches a chart only after refresh(), while choosing another range
 * redraws without it. Lift points are a running best of weight x (1 + reps / 30), so a weaker day
 * repeats the earlier value. Sets not done never count.
 */
#include <gtest/gtest.h>

#include "fixtures/views_harness.h"

#include "gui/theme/palette.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

// Keeps the chart's own order, so comparing the result also checks that the points run by date.
std::vector<std::pair<std::string, double>> points_of(const gui::ChartSeries& s) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& p : s.points) out.emplace_back(iso_date(p.date), p.value);
  return out;
}

std::vector<std::string> labels_of(const gui::Chart* c) {
  std::vector<std::string> out;
  for (const auto& s : c->series()) out.push_back(s.label);
  return out;
}

}  // namespace

TEST(ProgressTab, BodyweightAloneIsPlottedOnTheRightAxisDashed) {
  ViewsHarness h;
  h.store->set_bodyweight({1, day("2025-01-06"), 181});
  h.store->set_bodyweight({2, day("2025-01-13"), 182});
  h.refresh();
  auto* chart = h.progress->lift_chart();
  EXPECT_EQ(chart->title(), "Main lifts - best est. 1RM (lb) vs bodyweight");
  // Without a logged lift there is no empty lift series, so bodyweight is at index 0 here.
  ASSERT_EQ(labels_of(chart), (std::vector<std::string>{"Bodyweight"}));
  EXPECT_EQ(chart->series()[0].side, gui::Side::right);
  EXPECT_EQ(chart->series()[0].color, "#555");
  // The geometry is worked out for the widget's current size, so the size is fixed first.
  chart->resize(800, 240);
  auto g = chart->geometry_now();
  ASSERT_FALSE(g.no_data);
  ASSERT_EQ(g.paths.size(), 1u);
  EXPECT_TRUE(g.paths[0].dashed);
  // Nothing is plotted against the left axis, so it is left out.
  EXPECT_FALSE(g.left);
}

TEST(ProgressTab, MainLiftsInCatalogueOrderWithTheirColours) {
  ViewsHarness h;
  h.lift("2025-02-03", "Deadlift", 300, 5);
  h.lift("2025-02-01", "Squat", 200, 5);
  h.lift("2025-02-05", "Squat", 210, 3);
  h.lift("2025-02-05", "Squat", 300, 1, false);  // not done
  h.refresh();
  auto* chart = h.progress->lift_chart();
  ASSERT_EQ(labels_of(chart), (std::vector<std::string>{"Squat", "Deadlift"}));
  EXPECT_EQ(chart->series()[0].color, "#4A1942");
  EXPECT_EQ(chart->series()[1].color, "#B8860B");  // third main lift: COLORS entry 2
  // 200 x 5 gives 233.3 and holds on the second date too. The 300 that was not done would lift
  // that point if it were counted.
  double best = 200 * (1 + 5 / 30.0);
  auto sq = points_of(chart->series()[0]);
  ASSERT_EQ(sq.size(), 2u);
  EXPECT_EQ(sq[0].first, "2025-02-01");
  EXPECT_NEAR(sq[1].second, best, 1e-9);  // 210 x 3 = 231 stays below
}

TEST(ProgressTab, PlyometricsTakeTheBestOfEachDateAndTheBoxStandards) {
  ViewsHarness h("2025-01-06", [](Store& s) { s.set("height", "70"); });
  h.lift("2025-02-10", "Box Jump", 26, 1);
  h.lift("2025-02-03", "Box Jump", 24, 1);
  h.lift("2025-02-03", "Box Jump", 25.5, 1);
  h.lift("2025-02-03", "Box Jump", 30, 1, false);  // not done
  h.lift("2025-02-04", "Broad Jump", 90, 1);
  h.lift("2025-02-05", "Vertical Jump", 20, 0);  // counts: a value above 0, reps don't matter
  h.lift("2025-02-06", "Vertical Jump", 0, 1);   // no value
  h.refresh();

  auto* chart = h.progress->plyo_chart();
  EXPECT_EQ(chart->title(), "Plyometrics (in) - box-jump standards dotted");
  ASSERT_EQ(labels_of(chart), (std::vector<std::string>{"Box Jump", "Vertical Jump", "Broad Jump"}));
  // 3 February has 24, 25.5 and a 30 that was not done: one point, at 25.5. It comes first
  // although 10 February was stored before it.
  EXPECT_EQ(points_of(chart->series()[0]),
            (std::vector<std::pair<std::string, double>>{{"2025-02-03", 25.5}, {"2025-02-10", 26}}));
  EXPECT_EQ(chart->series()[0].color, "#B8860B");
  EXPECT_EQ(points_of(chart->series()[1]), (std::vector<std::pair<std::string, double>>{{"2025-02-05", 20}}));
  EXPECT_EQ(chart->series()[1].color, "#1F6F5C");
  EXPECT_EQ(chart->series()[2].side, gui::Side::right);
  EXPECT_EQ(chart->series()[2].color, "#8B1A1A");

  std::vector<std::pair<std::string, double>> lines;
  for (const auto& l : chart->hlines()) lines.emplace_back(l.label, l.value);
  // The standards scale with height: Intermediate is 0.3 of it, so 70 in gives 21 and 178 cm gives
  // 53.4. Values are rounded to one decimal, as 0.72 x 178 = 128.16 becomes 128.2.
  EXPECT_EQ(lines,
            (std::vector<std::pair<std::string, double>>{
                {"Beginner 7.5", 7.5}, {"Intermediate 21", 21}, {"Proficient 50.4", 50.4}, {"Elite 65.1", 65.1}}));

  // Kilograms: heights in centimetres.
  h.values.units.set("kg");
  h.values.height.set("178");
  h.refresh();
  EXPECT_EQ(chart->title(), "Plyometrics (cm) - box-jump standards dotted");
  EXPECT_EQ(h.progress->lift_chart()->title(), "Main lifts - best est. 1RM (kg) vs bodyweight");
  lines.clear();
  for (const auto& l : chart->hlines()) lines.emplace_back(l.label, l.value);
  EXPECT_EQ(
      lines,
      (std::vector<std::pair<std::string, double>>{
          {"Beginner 19", 19}, {"Intermediate 53.4", 53.4}, {"Proficient 128.2", 128.2}, {"Elite 165.5", 165.5}}));

  // Without a usable height there are no standards to draw.
  for (const char* height : {"", "0", "tall"}) {
    // Empty, zero and not a number. The previous refresh drew four lines, so these must be
    // cleared, not just left undrawn.
    h.values.height.set(height);
    h.refresh();
    EXPECT_TRUE(chart->hlines().empty()) << height;
  }
}

TEST(ProgressTab, BodyChartPairsBodyweightWithBodyFat) {
  ViewsHarness h;
  h.store->set_bodyweight({1, day("2025-01-06"), 181});
  h.store->set_bodyfat({2, day("2025-02-04"), 17.5, "Bod Pod", std::nullopt});
  h.store->set_bodyfat({1, day("2025-02-01"), 18, "Bod Pod", 181.0});  // month 1 tested later in order
  h.store->set_bodyfat({3, day("2025-01-20"), 18.2, "Bod Pod", std::nullopt});
  h.refresh();
  auto* chart = h.progress->body_chart();
  EXPECT_EQ(chart->title(), "Bodyweight and body fat %");
  ASSERT_EQ(labels_of(chart), (std::vector<std::string>{"Bodyweight", "Body fat %"}));
  // Bodyweight is on the left here, while the lift chart has it on the right.
  EXPECT_EQ(chart->series()[0].side, gui::Side::left);
  EXPECT_EQ(chart->series()[0].color, "#8B1A1A");
  EXPECT_EQ(chart->series()[1].side, gui::Side::right);
  EXPECT_EQ(chart->series()[1].color, "#1F6F5C");
  // Sorted by date, which here is neither the order of storing nor that of the leading numbers: 3,
  // 1, 2.
  EXPECT_EQ(points_of(chart->series()[1]), (std::vector<std::pair<std::string, double>>{
                                               {"2025-01-20", 18.2}, {"2025-02-01", 18}, {"2025-02-04", 17.5}}));
}

TEST(ProgressTab, RangeChoosesTheSpanAndRecordsRestartWithinIt) {
  ViewsHarness h;                         // programme from 2025-01-06, today 2025-03-05
  h.lift("2021-05-03", "Squat", 400, 5);  // an old best far above today's lifting
  h.lift("2024-06-10", "Squat", 250, 5);
  h.lift("2025-02-03", "Squat", 300, 5);
  h.store->set_bodyweight({1, day("2021-05-03"), 170});
  h.store->set_bodyweight({2, day("2025-02-03"), 185});
  h.refresh();
  auto* box = h.progress->range_box();
  ASSERT_EQ(box->currentText(), "Last 12 months");  // the default
  auto dates = [&](std::size_t series) {
    std::vector<std::string> out;
    for (const auto& [d, v] : points_of(h.progress->lift_chart()->series()[series])) out.push_back(d);
    return out;
  };
  using D = std::vector<std::string>;
  EXPECT_EQ(dates(0), (D{"2024-06-10", "2025-02-03"}));
  // findText gives -1 for a label that isn't there, which would clear the box, so these texts must
  // match the box's entries.
  box->setCurrentIndex(box->findText("This programme"));
  EXPECT_EQ(dates(0), (D{"2025-02-03"}));
  // 300 x 5 is 350. A best carried over from before the range would put this point at 466.7, from
  // the 400 x 5 of 2021.
  EXPECT_NEAR(h.progress->lift_chart()->series()[0].points[0].value, 300 * (1 + 5 / 30.0), 1e-9);
  EXPECT_EQ(dates(1), (D{"2025-02-03"}));  // bodyweight follows the range
  box->setCurrentIndex(box->findText("All"));
  EXPECT_EQ(dates(0), (D{"2021-05-03", "2024-06-10", "2025-02-03"}));
  EXPECT_EQ(dates(1), (D{"2021-05-03", "2025-02-03"}));

  // The choice is kept on this device for the next window.
  gui::ProgressTab again(h.values, *h.store);
  // The new tab's box was never touched and its default is the last 12 months, so "all" can only
  // come from the saved choice.
  EXPECT_EQ(again.range(), gui::ProgressRange::all);

  // The year starts the day after the same date a year back, so that date isn't counted at both
  // ends. 29 February has no match in 2023: the 28th plus one day gives 1 March.
  struct Case {
    const char* today;
    const char* from;
  } cases[] = {{"2025-03-05", "2024-03-06"}, {"2024-02-29", "2023-03-01"}, {"2025-01-01", "2024-01-02"}};
  for (auto c : cases)
    EXPECT_EQ(iso_date(*gui::range_start(gui::ProgressRange::year, day("2025-01-06"), day(c.today))), c.from)
        << c.today;
}
