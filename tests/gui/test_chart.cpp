#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QTest>

#include "fixtures/qt_app.h"
#include "gui/widgets/chart.h"
#include "gui/widgets/chart_geometry.h"

using namespace vantorq;
using namespace vantorq::gui;

namespace {

Date d(const char* iso) { return *parse_date(iso); }

// Six pixels per character keeps legend arithmetic checkable by hand.
double six_per_char(const std::string& t) { return 6.0 * static_cast<double>(t.size()); }

ChartGeometry lay(const std::vector<ChartSeries>& s, const std::vector<RefLine>& l = {}, double w = 400,
                  double h = 300) {
  return layout_chart(s, l, w, h, six_per_char);
}

std::vector<std::string> tick_texts(const ChartGeometry& g, Side side) {
  std::vector<std::string> out;
  for (const auto& t : g.ticks)
    if (t.side == side) out.push_back(t.text);
  return out;
}

}  // namespace

TEST(ChartGeometry, SinglePointIsCentredInASixDaySpan) {
  auto g = lay({{"Squat", {{d("2025-03-10"), 200}}, "#4A1942", Side::left}});
  ASSERT_FALSE(g.no_data);
  EXPECT_EQ(g.x1 - g.x0, 6);
  EXPECT_EQ(g.first_date.text, "2025-03-07");
  EXPECT_EQ(g.last_date.text, "2025-03-13");
  EXPECT_DOUBLE_EQ(g.first_date.center.x, 58);
  EXPECT_DOUBLE_EQ(g.last_date.center.x, 342);
  EXPECT_DOUBLE_EQ(g.first_date.center.y, 300 - 36 + 12);
  // Span 20 (a tenth of 200) around the value, padded by 1 and rounded to
  // the half step 2.5: 187.5..212.5, the point in the middle.
  ASSERT_TRUE(g.left);
  EXPECT_DOUBLE_EQ(g.left->lo, 187.5);
  EXPECT_DOUBLE_EQ(g.left->hi, 212.5);
  ASSERT_EQ(g.paths.size(), 1u);
  ASSERT_EQ(g.paths[0].points.size(), 1u);
  EXPECT_DOUBLE_EQ(g.paths[0].points[0].x, 200);
  EXPECT_DOUBLE_EQ(g.paths[0].points[0].y, 142);
  EXPECT_FALSE(g.right);
}

TEST(ChartGeometry, AxesSpanATenthOfTheValuesAndEndOnRoundValues) {
  struct Case {
    double a, b, lo, hi;
  } cases[] = {
      {300, 305, 285, 320},                               // a 5 lb change is a seventh of the axis, not all of it
      {200, 200, 187.5, 212.5},                           // flat: a tenth of 200, rounded to half of the 5 step
      {5, 5, 4.7, 5.3},         {0, 0, 0, 1.25},          // nothing below zero is shown for data that has none
      {-30, -30, -32, -28},     {100, 200, 87.5, 212.5},  // wide data keeps most of the axis
      {2, 300, 0, 400},
  };
  for (auto c : cases) {
    auto g = lay({{"x", {{d("2025-01-01"), c.a}, {d("2025-02-01"), c.b}}, "#000000", Side::left}});
    ASSERT_TRUE(g.left);
    EXPECT_NEAR(g.left->lo, c.lo, 1e-9) << c.a << ".." << c.b;
    EXPECT_NEAR(g.left->hi, c.hi, 1e-9) << c.a << ".." << c.b;
    // Every point inside the frame, not on its edge.
    for (double v : {c.a, c.b}) {
      EXPECT_GT(v, g.left->lo - (c.a < 0 ? 0 : 1e-9));
      EXPECT_LT(v, g.left->hi);
    }
  }
  auto [lo, hi] = axis_range(300, 305);
  EXPECT_LT(5 / (hi - lo), 0.2);
}

TEST(ChartGeometry, TicksSitOnNiceValues) {
  // Steps of 1, 2, 2.5 or 5 times a power of ten, about five ticks inside the widened range.
  struct Case {
    double a, b;
    std::vector<std::string> texts;
  } cases[] = {
      {100, 108, {"100.0", "102.5", "105.0", "107.5", "110.0"}},  // 97.5..110
      {100, 110, {"100", "105", "110"}},                          // 97.5..112.5
      {4.5, 24.5, {"5", "10", "15", "20", "25"}},                 // 2.5..26.5
      {59, 191, {"50", "100", "150"}},                            // 45.8..204.2: steps 25 or 50
      {0.2, 0.9, {"0.2", "0.4", "0.6", "0.8", "1.0"}},            // 0..1
  };
  for (const auto& c : cases) {
    auto g = lay({{"x", {{d("2025-01-01"), c.a}, {d("2025-01-08"), c.b}}, "#000000", Side::left}});
    auto texts = tick_texts(g, Side::left);
    if (c.a == 59) {
      // Either step is nice; every tick is a multiple of 25 within the range.
      ASSERT_GE(texts.size(), 3u);
      for (const auto& t : g.ticks) {
        EXPECT_DOUBLE_EQ(std::fmod(t.value, 25), 0) << t.value;
        EXPECT_GE(t.value, g.left->lo);
        EXPECT_LE(t.value, g.left->hi);
      }
      continue;
    }
    EXPECT_EQ(texts, c.texts) << c.a << ".." << c.b;
  }
  // Positions: at each value's height on its axis, 4 px outside it.
  auto g = lay({{"l", {{d("2025-01-01"), 100}, {d("2025-01-08"), 200}}, "#000000", Side::left},
                {"r", {{d("2025-01-01"), 15}, {d("2025-01-08"), 16}}, "#000000", Side::right}});
  EXPECT_EQ(tick_texts(g, Side::left), (std::vector<std::string>{"100", "125", "150", "175", "200"}));
  EXPECT_EQ(tick_texts(g, Side::right), (std::vector<std::string>{"14.5", "15.0", "15.5", "16.0", "16.5"}));
  int l = 0, r = 0;
  for (const auto& t : g.ticks) {
    const ValueScale& sc = t.side == Side::left ? *g.left : *g.right;
    EXPECT_NEAR(t.at.y, 264 - (t.value - sc.lo) / (sc.hi - sc.lo) * 244, 1e-9);
    EXPECT_DOUBLE_EQ(t.at.x, t.side == Side::left ? 54 : 346);
    (t.side == Side::left ? l : r)++;
  }
  EXPECT_EQ(l, 5);
  EXPECT_EQ(r, 5);
}

TEST(ChartGeometry, ReferenceLinesWidenTheLeftAxisOnlyWhenItHasData) {
  std::vector<RefLine> lines{{"Beginner 7.5", 7.5}, {"Elite 40", 40}};
  auto g = lay({{"Box Jump", {{d("2025-01-01"), 10}, {d("2025-01-15"), 20}}, "#B8860B", Side::left}}, lines);
  ASSERT_TRUE(g.left);
  // Values 7.5..40, padded to 5.875..41.625 and rounded to the step 5.
  EXPECT_DOUBLE_EQ(g.left->lo, 5);
  EXPECT_DOUBLE_EQ(g.left->hi, 45);
  ASSERT_EQ(g.hlines.size(), 2u);
  double y40 = 264 - (40 - 5.0) / 40 * 244;
  EXPECT_NEAR(g.hlines[1].y, y40, 1e-9);
  EXPECT_DOUBLE_EQ(g.hlines[1].x_from, 58);
  EXPECT_DOUBLE_EQ(g.hlines[1].x_to, 342);
  EXPECT_NEAR(g.hlines[1].label_end.x, 338, 1e-9);
  EXPECT_NEAR(g.hlines[1].label_end.y, y40 - 7, 1e-9);
  EXPECT_EQ(g.hlines[0].label, "Beginner 7.5");

  // Only a right-side series: the lines are neither drawn nor part of any scale.
  auto r = lay({{"Broad Jump", {{d("2025-01-01"), 80}, {d("2025-01-15"), 90}}, "#8B1A1A", Side::right}}, lines);
  EXPECT_FALSE(r.left);
  EXPECT_TRUE(r.hlines.empty());
  ASSERT_TRUE(r.right);
  EXPECT_DOUBLE_EQ(r.right->lo, 78.75);
  EXPECT_DOUBLE_EQ(r.right->hi, 91.25);
}

TEST(ChartGeometry, SeriesPathsDatesAndLegend) {
  auto g = lay({{"Bodyweight", {{d("2025-01-01"), 180}, {d("2025-01-11"), 190}}, "#555", Side::right},
                {"Squat", {{d("2025-01-06"), 300}, {d("2025-01-11"), 310}}, "#4A1942", Side::left}});
  ASSERT_EQ(g.paths.size(), 2u);
  // Left side is drawn first, solid; the right side dashed.
  EXPECT_EQ(g.paths[0].series, 1u);
  EXPECT_FALSE(g.paths[0].dashed);
  EXPECT_EQ(g.paths[1].series, 0u);
  EXPECT_TRUE(g.paths[1].dashed);
  EXPECT_DOUBLE_EQ(g.paths[0].points[0].x, 200);  // 5 of 10 days across 284 px from x = 58
  EXPECT_DOUBLE_EQ(g.paths[1].points[0].x, 58);
  EXPECT_DOUBLE_EQ(g.paths[1].points[1].x, 342);
  EXPECT_EQ(g.first_date.text, "2025-01-01");
  EXPECT_EQ(g.last_date.text, "2025-01-11");

  // Legend in series order along y = h - 10.
  ASSERT_EQ(g.legend.size(), 2u);
  EXPECT_EQ(g.legend[0].text, "Bodyweight (right axis)");
  EXPECT_DOUBLE_EQ(g.legend[0].line_from.x, 64);
  EXPECT_DOUBLE_EQ(g.legend[0].line_to.x, 80);
  EXPECT_DOUBLE_EQ(g.legend[0].line_from.y, 290);
  EXPECT_DOUBLE_EQ(g.legend[0].label_at.x, 84);
  EXPECT_EQ(g.legend[1].text, "Squat");
  EXPECT_DOUBLE_EQ(g.legend[1].line_from.x, 84 + 23 * 6 + 14);
  EXPECT_DOUBLE_EQ(g.legend[1].label_at.x, 84 + 23 * 6 + 14 + 20);
}

TEST(ChartGeometry, DatesAlongTheAxisAsManyAsFit) {
  auto labels = [](const char* from, const char* to, double width) {
    std::vector<std::string> out;
    for (const auto& [day, text] : date_marks(day_number(d(from)), day_number(d(to)), width)) out.push_back(text);
    return out;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(labels("2025-03-03", "2025-03-06", 400), (L{"Mar 3", "Mar 4", "Mar 5", "Mar 6"}));
  EXPECT_EQ(labels("2025-03-01", "2025-03-31", 400), (L{"Mar 3", "Mar 10", "Mar 17", "Mar 24", "Mar 31"}));  // Mondays
  EXPECT_EQ(labels("2025-01-15", "2025-07-20", 600), (L{"Feb 2025", "Mar", "Apr", "May", "Jun", "Jul"}));
  EXPECT_EQ(labels("2024-11-15", "2025-04-20", 300), (L{"Jan 2025", "Mar"}));  // every other month
  EXPECT_EQ(labels("2019-06-01", "2026-12-01", 1200), (L{"2020", "2021", "2022", "2023", "2024", "2025", "2026"}));
  EXPECT_EQ(labels("2019-06-01", "2026-12-01", 250), (L{"2020", "2025"}));  // every two years would be four
  // Too few marks fit (a week with no Monday-to-Monday at 250 px): the ends are drawn instead.
  EXPECT_TRUE(labels("2025-03-04", "2025-03-09", 250).empty());
  auto g = lay({{"x", {{d("2024-01-10"), 1}, {d("2026-06-01"), 2}}, "#000000", Side::left}}, {}, 1000);
  ASSERT_GE(g.date_ticks.size(), 2u);
  for (const auto& t : g.date_ticks) {
    EXPECT_GE(t.center.x, g.frame_left);
    EXPECT_LE(t.center.x, g.frame_right);
    EXPECT_DOUBLE_EQ(t.center.y, g.frame_bottom + 12);
  }
}

TEST(ChartGeometry, NoLineBridgesALongGap) {
  auto g = lay({{"Squat",
                 {{d("2021-03-01"), 300}, {d("2021-05-01"), 310}, {d("2025-01-06"), 320}, {d("2025-04-06"), 330}},
                 "#4A1942",
                 Side::left}});
  ASSERT_EQ(g.paths.size(), 1u);
  EXPECT_EQ(g.paths[0].breaks, (std::vector<std::size_t>{2}));  // 61 and 90 days are joined; years are not
}

TEST(ChartGeometry, NoDataWhenEmptyOrTooSmall) {
  ChartSeries one{"x", {{d("2025-01-01"), 1}}, "#000000", Side::left};
  EXPECT_TRUE(lay({}).no_data);
  EXPECT_TRUE(lay({{"empty", {}, "#000000", Side::left}}).no_data);
  EXPECT_TRUE(lay({}, {{"line", 5}}).no_data);  // reference lines alone are no data
  EXPECT_TRUE(lay({one}, {}, 149, 300).no_data);
  EXPECT_TRUE(lay({one}, {}, 400, 99).no_data);
  EXPECT_FALSE(lay({one}, {}, 150, 100).no_data);
}

TEST(ChartWidget, KeepsOnlySeriesWithPointsAndRedrawsAtNewSizes) {
  vantorq::testing::qt_app();
  Chart chart(nullptr, 240);
  chart.resize(400, 240);
  chart.plot("Title",
             {{"empty", {}, "#8B1A1A", Side::left}, {"Squat", {{d("2025-03-10"), 200}}, "#4A1942", Side::left}});
  ASSERT_EQ(chart.series().size(), 1u);
  EXPECT_EQ(chart.series()[0].label, "Squat");
  EXPECT_EQ(chart.title(), "Title");

  // The dot of the single point sits at the centre of the plot, in the series colour.
  QImage img = chart.grab().toImage();
  int cy = static_cast<int>(240 - 36 - 0.5 * (240 - 56));
  EXPECT_EQ(img.pixelColor(200, cy).name(), "#4a1942");
  EXPECT_EQ(img.pixelColor(20, 100).name(), "#f6efde");  // ivory canvas outside the frame

  chart.resize(600, 240);
  EXPECT_DOUBLE_EQ(chart.geometry_now().paths[0].points[0].x, 300);
  img = chart.grab().toImage();
  EXPECT_EQ(img.pixelColor(300, cy).name(), "#4a1942");

  chart.resize(140, 240);  // too narrow: nothing of the series is painted
  EXPECT_TRUE(chart.geometry_now().no_data);
  img = chart.grab().toImage();
  EXPECT_NE(img.pixelColor(70, cy).name(), "#4a1942");
}
