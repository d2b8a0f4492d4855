// Plate loading, rest lengths and the rest countdown, and their settings.
#include <gtest/gtest.h>

#include <cmath>

#include "support/hand_edit.h"
#include "support/temp_dir.h"
#include "vantorq/gym_settings.h"
#include "vantorq/plates.h"
#include "vantorq/rest_timer.h"

using namespace vantorq;
using namespace std::chrono;
using vantorq::testing::TempDir;

namespace {

// Checks gym arithmetic end to end: a target weight becomes plates per side, a set's exercise and
// reps become a rest length, and a countdown runs on a clock that the test moves by hand. Each row
// of the plate table goes through solve_plates and then plates_cell, with NAN standing for a
// neighbour that must be absent. The last test takes the settings through a store: defaults by
// unit, a save, one damaged value, and a second read.
struct Expect {
  const char* what;
  PlateSetup setup;
  double weight;
  const char* cell;     // plates_cell
  double below, above;  // totals of the nearest loadable weights; NAN when absent (exact or none)
};

}  // namespace

TEST(Plates, TableOfCases) {
  const PlateSetup kg = default_plate_setup("kg");
  const PlateSetup lb = default_plate_setup("lb");
  // Pairs limit what fits: with two pairs of 20 and one of 5, a side can hold 5, 20, 25, 40 or 45.
  // A target of 50 needs 15 per side, so the neighbours are 20 + 2 x 5 = 30 and 20 + 2 x 20 = 60.
  const PlateSetup few{20, {{20, 2}, {5, 1}}};
  const PlateSetup technique{7, kg.plates};
  // A cell lists one side only: 142.5 is 20 + 2 x (25 + 25 + 10 + 1.25). A leading "~" marks an
  // inexact answer, followed by the neighbours that exist. Below the bar only the empty bar is
  // offered, as the one above; past the last plate only the full bar is offered, as the one below.
  const Expect cases[] = {
      {"kg exact, fewest plates, heavier first", kg, 100, "25 + 15", NAN, NAN},
      {"kg exact with change plates", kg, 142.5, "25 + 25 + 10 + 1.25", NAN, NAN},
      {"kg exact, small plates", kg, 102.5, "25 + 15 + 1.25", NAN, NAN},
      {"empty bar", kg, 20, "bar", NAN, NAN},
      {"computed weight with drift", kg, 0.1 * 3 * 200, "20", NAN, NAN},
      {"kg between loadable weights", kg, 101, "~ 100 / 102.5", 100, 102.5},
      {"below the bar", kg, 15, "~ 20", NAN, 20},
      {"beyond every plate owned", kg, 400, "~ 335", 335, NAN},
      {"lb, only two pairs of 45s", lb, 315, "45 + 45 + 35 + 10", NAN, NAN},
      {"lb exact", lb, 225, "45 + 45", NAN, NAN},
      {"lb odd step", lb, 137.5, "~ 135 / 140", 135, 140},
      {"missing plates leave a gap", few, 50, "~ 30 / 60", 30, 60},
      {"missing plates, second pair used", few, 110, "20 + 20 + 5", NAN, NAN},
      {"odd bar weight, exact", technique, 57, "25", NAN, NAN},
      {"odd bar weight, between", technique, 57.5, "~ 57 / 59.5", 57, 59.5},
      {"no plates at all", PlateSetup{20, {}}, 60, "~ 20", 20, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlateSolution s = solve_plates(c.weight, c.setup);
    EXPECT_EQ(plates_cell(s), c.cell);
    // Exact and neighbours exclude each other, so a row with both numbers NAN is a row that must
    // load exactly.
    EXPECT_EQ(s.exact.has_value(), std::isnan(c.below) && std::isnan(c.above));
    if (s.exact) {
      // The total is the target cleaned to three decimals: 0.1 * 3 * 200 comes out slightly above
      // 60 in binary, yet must give exactly 60.
      EXPECT_DOUBLE_EQ(s.exact->total, std::round(c.weight * 1000) / 1000);
    }
    EXPECT_EQ(s.below.has_value(), !std::isnan(c.below));
    if (s.below) {
      EXPECT_DOUBLE_EQ(s.below->total, c.below);
    }
    EXPECT_EQ(s.above.has_value(), !std::isnan(c.above));
    if (s.above) {
      EXPECT_DOUBLE_EQ(s.above->total, c.above);
    }
    // Whatever is offered adds up: bar + 2 x the plates of one side.
    for (const auto* l :
         {s.exact ? &*s.exact : nullptr, s.below ? &*s.below : nullptr, s.above ? &*s.above : nullptr}) {
      if (!l) continue;
      double sum = c.setup.bar;
      for (double p : l->per_side) sum += 2 * p;
      EXPECT_NEAR(sum, l->total, 1e-9);
    }
  }
  // Targets that are not positive finite numbers get no suggestion at all, unlike 15, which is
  // below the bar but still offers the bar.
  for (double bad : {0.0, -20.0, double(NAN), double(INFINITY)}) {
    auto s = solve_plates(bad, kg);
    EXPECT_FALSE(s.exact || s.below || s.above) << bad;
  }
}

TEST(Plates, TooltipAndStoredForm) {
  const PlateSetup kg = default_plate_setup("kg");
  EXPECT_EQ(plates_tooltip(100, solve_plates(100, kg), kg, "kg"), "Per side: 25 + 15 (bar 20 kg)");
  EXPECT_EQ(plates_tooltip(101, solve_plates(101, kg), kg, "kg"),
            "Can't load 101 kg exactly (bar 20 kg).\nBelow: 100 = per side 25 + 15\n"
            "Above: 102.5 = per side 25 + 15 + 1.25");
  EXPECT_EQ(plates_setting_text({{25, 2}, {1.25, 3}}), "25x2 1.25x3");
  // Commas and spaces both separate entries and either case of x is accepted. Entries with a bad
  // form, negative pairs or zero weight are dropped one by one, while 2.5x0 stays as a plate with
  // no pairs, so three remain.
  auto parsed = parse_plates_setting(" 20x4, 10X1 junk 5x-1 0x2 2.5x0 ");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].weight, 20);
  EXPECT_EQ((*parsed)[0].pairs, 4);
  EXPECT_EQ((*parsed)[1].weight, 10);
  EXPECT_EQ((*parsed)[2].pairs, 0);
  // With no usable entry the result is empty, so a caller can tell it from a valid list.
  EXPECT_FALSE(parse_plates_setting("heavy stuff"));
  EXPECT_TRUE(is_barbell("Squat"));
  EXPECT_TRUE(is_barbell("Box Squat"));
  EXPECT_TRUE(is_barbell("Barbell Row"));
  EXPECT_FALSE(is_barbell("Dumbbell Curl"));
  EXPECT_FALSE(is_barbell("Box Jump"));
  EXPECT_FALSE(is_barbell("My Sled Push"));
}

TEST(Rest, LengthBySetWork) {
  const RestDefaults d;
  struct Case {
    const char* ex;
    std::optional<int> reps;
    int secs;
  } cases[] = {{"Squat", 1, 180},           {"Squat", 3, 180},   {"Bench Press", 4, 120},
               {"Deadlift", 6, 120},        {"Squat", 8, 90},    {"Dumbbell Curl", 12, 90},
               {"Squat", std::nullopt, 90}, {"Box Jump", 3, 60}, {"Broad Jump", 1, 60}};
  // Up to 3 reps rests longest, 4 to 6 less, and 8 or more or an unknown count 90 seconds. Jumps
  // get 60 whatever the reps.
  for (const auto& c : cases) EXPECT_EQ(rest_seconds(c.ex, c.reps, d), c.secs) << c.ex;
  EXPECT_EQ(rest_seconds("Squat", 2, RestDefaults{240, 150, 75, 45}), 240);
  EXPECT_EQ(rest_clock_text(milliseconds(125'000)), "2:05");
  // Part seconds round up, so the clock shows 0:00 only once the time is really used up.
  EXPECT_EQ(rest_clock_text(milliseconds(1)), "0:01");
  EXPECT_EQ(rest_clock_text(milliseconds(-5)), "0:00");
}

TEST(Rest, CountdownPauseAddSkipWithInjectedClock) {
  steady_clock::time_point t{};
  // The lambda holds t by reference, so each addition to t moves the timer's clock without any
  // waiting.
  RestTimer timer([&] { return t; });
  EXPECT_EQ(timer.state(), RestTimer::State::idle);
  EXPECT_EQ(timer.label(), "");
  EXPECT_FALSE(timer.poll());

  timer.start(seconds(120));
  t += seconds(30);
  EXPECT_EQ(timer.label(), "Rest 1:30");
  timer.toggle_pause();
  t += seconds(600);  // time while paused does not count
  EXPECT_EQ(timer.label(), "Rest 1:30 (paused)");
  EXPECT_FALSE(timer.poll());
  // Adding works during a pause: 90 seconds left become 120, and the whole length grows from 120
  // to 150.
  timer.add(seconds(30));
  timer.toggle_pause();
  EXPECT_EQ(timer.remaining(), seconds(120));
  EXPECT_EQ(timer.length(), seconds(150));
  t += seconds(119);
  EXPECT_FALSE(timer.poll());
  t += seconds(1);
  EXPECT_TRUE(timer.poll());  // the alarm, once
  EXPECT_FALSE(timer.poll());
  EXPECT_EQ(timer.state(), RestTimer::State::finished);
  EXPECT_EQ(timer.label(), "Rest over");

  timer.add(seconds(30));  // one more half minute after the alarm
  EXPECT_EQ(timer.state(), RestTimer::State::running);
  EXPECT_EQ(timer.remaining(), seconds(30));
  timer.skip();
  EXPECT_EQ(timer.state(), RestTimer::State::idle);
  // Longer than the 30 seconds that were left, so a countdown that was still alive would ring
  // here.
  t += seconds(60);
  EXPECT_FALSE(timer.poll());  // skipped: no alarm

  timer.start(seconds(90));
  timer.start(seconds(60));  // a new done set restarts the countdown
  // Only the second start counts; the first one, of 90 seconds, would still have 30 left.
  t += seconds(60);
  EXPECT_TRUE(timer.poll());
  timer.skip();  // "Rest over" cleared
  EXPECT_EQ(timer.label(), "");
}

TEST(GymSettingsStore, DefaultsByUnitAndStoredValuesStayLocal) {
  TempDir dir;
  Store store(dir.path() / "g.db");
  auto g = gym_settings(store, "kg");
  EXPECT_EQ(g.plates.bar, 20);
  EXPECT_EQ(g.plates.plates.size(), 7u);
  EXPECT_EQ(gym_settings(store, "lb").plates.bar, 45);
  EXPECT_EQ(g.rest.heavy, 180);

  g.plates.bar = 15;
  g.plates.plates = {{20, 3}, {1.25, 1}};
  g.rest.medium = 150;
  save_gym_settings(store, g);
  vantorq::testing::hand_edit_setting(store, "rest_jump",
                                      "soon");  // unusable text (a hand edit) falls back to the default
  auto back = gym_settings(store, "kg");
  EXPECT_EQ(back.plates.bar, 15);
  ASSERT_EQ(back.plates.plates.size(), 2u);
  EXPECT_EQ(back.plates.plates[0].pairs, 3);
  EXPECT_EQ(back.rest.medium, 150);
  // The fallback is per key: the damaged jump length returns to 60 while the saved bar, plates and
  // medium rest stay.
  EXPECT_EQ(back.rest.jump, 60);
  for (const auto& c : store.changes()) EXPECT_NE(c["kind"], "setting") << c.dump();  // none of them travels
  // Each key must be known to setting_key, or its lookup gives null.
  for (const char* key : {"bar_weight", "plates", "rest_heavy", "rest_medium", "rest_light", "rest_jump"})
    EXPECT_NE(setting_key(key), nullptr) << key;
}
