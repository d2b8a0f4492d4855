// The year plan of the standard edition (VANTORQ_EDITION unset).
#include <gtest/gtest.h>

#include "support/log_entries.h"
#include "test_model_support.h"
#include "vantorq/exercises.h"
#include "vantorq/program.h"

using namespace vantorq;
using vantorq::testing::brief;
using vantorq::testing::find_session;
using vantorq::testing::ymd;

namespace {
// Checks the full year that build_program lays out, together with the rules it rests on: sets and
// reps by intensity, the rotation of variations, the notes, and the calendar of weeks, months and
// cycles. The rules are first tested directly and then found again in listed sessions, so one
// changed percentage or rotation entry can fail several tests. The plan is built once, on first
// use, and shared as a const reference. References into it therefore stay valid for the whole run,
// and no test can alter it for another.
const std::vector<Session>& plan() {
  static const std::vector<Session> p = build_program();
  return p;
}
}  // namespace

TEST(SetsReps, PrilepinTableOfTheThreeBlocks) {
  // week, day type, percent, other lift, pull, Olympic (sets, reps)
  struct Row {
    // Weeks are those of the first cycle. Weeks 4, 8, 11 and 12 are left out: they are deload,
    // taper and test weeks.
    int week;
    const char* type;
    double pct;
    // Percent alone does not settle the result. At 67.5 the medium day of week 2 gives 4 sets of
    // 6, the light day of week 6 only 3. At 77.5 the medium day of week 7 gives 3x6 and that of
    // week 9 gives 4x5, through the rep bias of the block. In these rows the Olympic column
    // follows the percent alone.
    std::pair<int, int> other, pull, oly;
  } rows[] = {
      {1, "heavy", 70, {3, 6}, {3, 6}, {4, 3}},    {1, "medium", 65, {4, 6}, {3, 6}, {6, 3}},
      {1, "light", 60, {3, 6}, {3, 6}, {6, 3}},    {2, "heavy", 72.5, {3, 6}, {3, 6}, {4, 3}},
      {2, "medium", 67.5, {4, 6}, {3, 6}, {6, 3}}, {2, "light", 62.5, {3, 6}, {3, 6}, {6, 3}},
      {3, "heavy", 75, {3, 6}, {3, 6}, {4, 3}},    {3, "medium", 70, {3, 6}, {3, 6}, {4, 3}},
      {3, "light", 65, {3, 6}, {3, 6}, {6, 3}},    {5, "heavy", 77.5, {3, 6}, {3, 6}, {4, 3}},
      {5, "medium", 72.5, {3, 6}, {3, 6}, {4, 3}}, {5, "light", 65, {3, 6}, {3, 6}, {6, 3}},
      {6, "heavy", 80, {4, 4}, {3, 4}, {5, 2}},    {6, "medium", 75, {3, 6}, {3, 6}, {4, 3}},
      {6, "light", 67.5, {3, 6}, {3, 6}, {6, 3}},  {7, "heavy", 82.5, {4, 4}, {3, 4}, {5, 2}},
      {7, "medium", 77.5, {3, 6}, {3, 6}, {4, 3}}, {7, "light", 70, {3, 6}, {3, 6}, {4, 3}},
      {9, "heavy", 85, {5, 3}, {4, 3}, {5, 2}},    {9, "medium", 77.5, {4, 5}, {3, 5}, {4, 3}},
      {9, "light", 67.5, {4, 5}, {4, 5}, {6, 3}},  {10, "heavy", 90, {4, 2}, {3, 2}, {4, 1}},
      {10, "medium", 80, {5, 3}, {4, 3}, {5, 2}},  {10, "light", 70, {3, 5}, {3, 5}, {4, 3}},
  };
  for (const auto& r : rows) {
    // The block's own percentage for that week and day type.
    const Block* block = nullptr;
    // The position of the week inside its block. The block's intensity lists run parallel to its
    // weeks, so the same index finds the percentage.
    std::size_t pos = 0;
    for (const Block& b : BLOCKS())
      for (std::size_t i = 0; i < b.weeks.size(); ++i)
        if (b.weeks[i] == r.week) block = &b, pos = i;
    // Stops before the null pointer is used if no block contains the week.
    ASSERT_NE(block, nullptr) << r.week;
    EXPECT_EQ(block->intensity.at(r.type)[pos], r.pct) << r.week << " " << r.type;
    SCOPED_TRACE(std::to_string(r.week) + " " + r.type);
    EXPECT_EQ(sets_reps(r.pct, block->rep_bias, "Squat", r.type), r.other);
    EXPECT_EQ(sets_reps(r.pct, block->rep_bias, "Block Pull", r.type), r.pull);
    // The deadlift variation takes the same column as the exercise with "Pull" in its name.
    EXPECT_EQ(sets_reps(r.pct, block->rep_bias, "Romanian Deadlift", r.type), r.pull);
    // Works by name alone: Snatch is not in the standard catalogue, yet it gets the Olympic
    // scheme.
    EXPECT_EQ(sets_reps(r.pct, block->rep_bias, "Snatch", r.type), r.oly);
  }
  // The pull test is case-sensitive: "pull" in lower case is not a pull.
  EXPECT_EQ(sets_reps(65, "high", "Face pull", "medium"), (std::pair<int, int>{4, 6}));
}

TEST(Rotation, VariationByCycleAndBlock) {
  // One row for each block of the year, three to a cycle, with the last row opening cycle 5. Each
  // column runs through its own list and starts over at its end: after 5 squats, 7 bench presses,
  // 4 deadlifts, 8 Olympic lifts and 6 plyometrics. Because the lengths differ, the pairings keep
  // shifting, and adding one name to a list moves the later entries of that column.
  const char* table[13][5] = {
      {"Box Squat", "Close-Grip Bench Press", "Romanian Deadlift", "Power Snatch", "Depth Jump"},
      {"Pause Squat", "2-Board Press", "Deficit Deadlift", "Power Clean", "Hurdle Hop"},
      {"Front Squat", "Pause Bench Press", "Paused Deadlift", "Hang Snatch", "Vertical Jump"},
      {"Safety Bar Squat", "1-Board Press", "Block Pull", "Hang Clean", "Lateral Bound"},
      {"Pin Squat", "Floor Press", "Romanian Deadlift", "Snatch Balance", "Plyo Push-up"},
      {"Box Squat", "3-Board Press", "Deficit Deadlift", "Push Jerk", "Seated Box Jump"},
      {"Pause Squat", "Spoto Press", "Paused Deadlift", "Block Snatch", "Depth Jump"},
      {"Front Squat", "Close-Grip Bench Press", "Block Pull", "Split Jerk", "Hurdle Hop"},
      {"Safety Bar Squat", "2-Board Press", "Romanian Deadlift", "Power Snatch", "Vertical Jump"},
      {"Pin Squat", "Pause Bench Press", "Deficit Deadlift", "Power Clean", "Lateral Bound"},
      {"Box Squat", "1-Board Press", "Paused Deadlift", "Hang Snatch", "Plyo Push-up"},
      {"Pause Squat", "Floor Press", "Block Pull", "Hang Clean", "Seated Box Jump"},
      {"Front Squat", "3-Board Press", "Romanian Deadlift", "Snatch Balance", "Depth Jump"},
  };
  const char* keys[5] = {"Squat", "Bench Press", "Deadlift", "Olympic", "Plyo"};
  for (int row = 0; row < 13; ++row) {
    // Row 4, for example, is cycle 4 / 3 + 1 = 2 and block 4 % 3 = 1. Cycles count from 1, blocks
    // from 0.
    int cycle = row / 3 + 1, block = row % 3;
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(variation(keys[k], cycle, block), table[row][k]) << keys[k] << " c" << cycle << " b" << block;
  }
  EXPECT_EQ(variation("Squat", 0, 0), "Box Squat");  // cycle 0 counts as 1

  // Day 3 of the plan uses them: week 17 is cycle 2, week of cycle 5, block 1.
  const Session& d3 = find_session(plan(), 17, 2);
  // Cycle 2, block 1 is row 4 of the table above. The plyometric comes first in the session, then
  // squat, bench and deadlift variations. The Olympic column is not used in this edition.
  EXPECT_EQ(d3.exercises[0].exercise, "Plyo Push-up");
  EXPECT_EQ(d3.exercises[1].exercise, "Pin Squat");
  EXPECT_EQ(d3.exercises[2].exercise, "Floor Press");
  EXPECT_EQ(d3.exercises[3].exercise, "Romanian Deadlift");
}

TEST(Plan, ShapeOrderAndPhases) {
  // Weeks 0 to 52 make 53 weeks of three sessions, 159 in all.
  ASSERT_EQ(plan().size(), 159u);
  const Session& first = plan().front();
  EXPECT_EQ(first.week, 0);
  EXPECT_EQ(first.cycle, 0);
  EXPECT_EQ(first.day_index, 0);
  EXPECT_EQ(first.day, "Day 1 - Heavy");
  EXPECT_EQ(first.phase, "Baseline");
  const Session& last = plan().back();
  EXPECT_EQ(last.week, 52);
  EXPECT_EQ(last.day_index, 2);
  EXPECT_EQ(last.phase, "Deload");
  // The weeks after the four full cycles count as cycle 5.
  EXPECT_EQ(last.cycle, 5);
  // The sessions are in strict order of week and day with no gaps, so the index gives both:
  // session 52 is week 52 / 3 = 17, day 52 % 3 = 1.
  for (std::size_t i = 0; i < plan().size(); ++i) {
    EXPECT_EQ(plan()[i].week, static_cast<int>(i / 3));
    EXPECT_EQ(plan()[i].day_index, static_cast<int>(i % 3));
  }
  const char* phases[] = {"Accumulation",  "Accumulation",  "Accumulation",  "Deload",
                          "Transmutation", "Transmutation", "Transmutation", "Deload",
                          "Realization",   "Realization",   "Taper",         "Test"};
  for (int cycle = 1; cycle <= 4; ++cycle)
    for (int w = 1; w <= 12; ++w)
      for (int d = 0; d < 3; ++d) {
        // Turns cycle and week of cycle into the week of the year: cycle 4, week 12 is 3 x 12 + 12
        // = 48. The phases must repeat unchanged in all four cycles.
        const Session& s = find_session(plan(), (cycle - 1) * 12 + w, d);
        EXPECT_EQ(s.phase, phases[w - 1]);
        EXPECT_EQ(s.cycle, cycle);
      }
  // Week 52 is not in this range, since it ends the year as a deload.
  for (int w = 49; w <= 51; ++w) EXPECT_EQ(find_session(plan(), w, 1).phase, "Transition");
  // Every loaded prescription is a lift; every prescription has at least one set.
  for (const Session& s : plan())
    for (const Prescription& p : s.exercises) {
      EXPECT_GE(p.sets, 1);
      // Loaded means that the prescription has a percentage to work from. Tests, plyometrics and
      // accessories must have none, or a weight would be calculated for them.
      if (p.is_loaded()) {
        EXPECT_TRUE(p.kind == "main" || p.kind == "variation") << p.exercise;
      }
    }
}

TEST(Plan, ListedSessions) {
  struct Case {
    // The day is the index from 0 to 2, so day 1 here is the second session of the week, the one
    // titled "Day 2".
    int week, day;
    // Each string gives exercise, sets x reps, the percentage after @ if the entry is loaded, and
    // the kind. Order matters, and the list must be complete.
    std::vector<std::string> want;
  } cases[] = {
      {0,
       1,
       {"Broad Jump 1xMax plyo", "Overhead Press 1x5RM test", "Deadlift 1x5RM test", "Chin-up 2x6-10 accessory",
        "Back Extension 2x10-15 accessory", "Plank 2x30-60s accessory"}},
      {0,
       2,
       {"Vertical Jump 1xMax plyo", "Box Squat 1x5RM test", "Close-Grip Bench Press 1x5RM test",
        "Romanian Deadlift 1x5RM test", "Incline Dumbbell Press 2x8-12 accessory",
        "One-Arm Dumbbell Row 2x10-12 accessory", "Triceps Pushdown 2x10-15 accessory"}},
      {1,
       1,
       {"Broad Jump 4x3 plyo", "Med Ball Chest Pass 3x5 plyo", "Squat 3x6 @60 main", "Overhead Press 3x6 @70 main",
        "Deadlift 3x6 @65 main", "Chin-up 4x6-10 accessory", "Back Extension 4x10-15 accessory",
        "Plank 4x30-60s accessory"}},
      {1,
       2,
       {"Depth Jump 4x3 plyo", "Box Squat 4x6 @65 variation", "Close-Grip Bench Press 4x6 @65 variation",
        "Romanian Deadlift 3x6 @60 variation", "Incline Dumbbell Press 4x8-12 accessory",
        "One-Arm Dumbbell Row 4x10-12 accessory", "Triceps Pushdown 4x10-15 accessory"}},
      {4,
       0,
       {"Box Jump 2x3 plyo", "Squat 2x5 @60 main", "Bench Press 2x5 @60 main", "Barbell Row 2x8-10 accessory",
        "Face Pull 2x12-15 accessory", "Dumbbell Curl 2x10-12 accessory"}},
      {8,
       1,
       {"Broad Jump 2x3 plyo", "Med Ball Chest Pass 2x3 plyo", "Squat 2x5 @65 main", "Overhead Press 2x5 @65 main",
        "Deadlift 2x5 @65 main", "Chin-up 2x6-10 accessory", "Back Extension 2x10-15 accessory",
        "Plank 2x30-60s accessory"}},
      {10,
       0,
       {"Box Jump 3x2 plyo", "Squat 4x2 @90 main", "Bench Press 4x2 @90 main", "Barbell Row 3x8-10 accessory",
        "Face Pull 3x12-15 accessory", "Dumbbell Curl 3x10-12 accessory"}},
      {11,
       0,
       {"Box Jump 2x2 plyo", "Squat 3x2 @80 main", "Bench Press 3x2 @80 main", "Barbell Row 2x8-10 accessory",
        "Face Pull 2x12-15 accessory", "Dumbbell Curl 2x10-12 accessory"}},
      {11,
       1,
       {"Broad Jump 2x2 plyo", "Med Ball Chest Pass 2x3 plyo", "Squat 2x3 @65 main", "Overhead Press 2x2 @80 main",
        "Deadlift 2x2 @80 main", "Chin-up 2x6-10 accessory", "Back Extension 2x10-15 accessory",
        "Plank 2x30-60s accessory"}},
      {11,
       2,
       {"Vertical Jump 2x2 plyo", "Front Squat 2x3 @75 variation", "Pause Bench Press 2x3 @75 variation",
        "Paused Deadlift 2x3 @75 variation", "Incline Dumbbell Press 2x8-12 accessory",
        "One-Arm Dumbbell Row 2x10-12 accessory", "Triceps Pushdown 2x10-15 accessory"}},
      {12,
       1,
       {"Broad Jump 1xMax plyo", "Squat 2x3 @60 main", "Overhead Press 1xMax test", "Deadlift 1xMax test",
        "Chin-up 2x6-10 accessory", "Back Extension 2x10-15 accessory", "Plank 2x30-60s accessory"}},
      {48,
       2,
       {"Vertical Jump 1xMax plyo", "Pause Squat 1x3RM test", "Floor Press 1x3RM test", "Block Pull 1x3RM test",
        "Incline Dumbbell Press 2x8-12 accessory", "One-Arm Dumbbell Row 2x10-12 accessory",
        "Triceps Pushdown 2x10-15 accessory"}},
      {49,
       2,
       {"Depth Jump 3x3 plyo", "Front Squat 3x8 @60 variation", "3-Board Press 3x8 @60 variation",
        "Romanian Deadlift 3x8 @60 variation", "Incline Dumbbell Press 4x8-12 accessory",
        "One-Arm Dumbbell Row 4x10-12 accessory", "Triceps Pushdown 4x10-15 accessory"}},
      {49,
       1,
       {"Broad Jump 3x3 plyo", "Med Ball Chest Pass 2x5 plyo", "Squat 3x8 @60 main", "Overhead Press 3x8 @60 main",
        "Deadlift 3x8 @60 main", "Chin-up 4x6-10 accessory", "Back Extension 4x10-15 accessory",
        "Plank 4x30-60s accessory"}},
      {51,
       0,
       {"Box Jump 3x3 plyo", "Squat 3x8 @65 main", "Bench Press 3x8 @65 main", "Barbell Row 4x8-10 accessory",
        "Face Pull 4x12-15 accessory", "Dumbbell Curl 4x10-12 accessory"}},
      {52,
       0,
       {"Box Jump 2x3 plyo", "Squat 2x5 @55 main", "Bench Press 2x5 @55 main", "Barbell Row 2x8-10 accessory",
        "Face Pull 2x12-15 accessory", "Dumbbell Curl 2x10-12 accessory"}},
  };
  // The cases tie the rules above together. In week 1, day 1 the Squat is at 60, the Overhead
  // Press at 70 and the Deadlift at 65: the light, heavy and medium percentages of that week in
  // one session. Week 48 is cycle 4, block 2, so its day 2 takes Pause Squat, Floor Press and
  // Block Pull from the last but one row of the rotation table.
  for (const auto& c : cases)
    EXPECT_EQ(brief(find_session(plan(), c.week, c.day)), c.want) << "week " << c.week << " day " << c.day;
}

TEST(Plan, Notes) {
  const Session& w0 = find_session(plan(), 0, 1);
  // The notes are reached by position in the session, as listed in the test above: here 0 is Broad
  // Jump, 1 Overhead Press and 3 Chin-up. Reordering a session therefore breaks these lines even
  // if no note has changed.
  EXPECT_EQ(w0.exercises[0].note,
            "Find your best: best of 3-5 jumps for distance. Log it and check the standards on Start Here");
  EXPECT_EQ(w0.exercises[1].note,
            "Optional - skip if you entered maxes. Work up to a hard set of 5 (or a 1RM if you're experienced)");
  EXPECT_EQ(w0.exercises[3].note, "Find a weight you can do for the top of the range");

  const Session& w1 = find_session(plan(), 1, 1);
  // In a training week a plyometric gets its general guide text. In the baseline and test weeks
  // that is replaced by instructions for finding a best.
  EXPECT_EQ(w1.exercises[0].note, plyo_guide("Broad Jump"));
  EXPECT_EQ(w1.exercises[1].note, plyo_guide("Med Ball Chest Pass"));
  // An ordinary main lift has an empty note, not a missing one.
  EXPECT_EQ(w1.exercises[2].note, "");
  EXPECT_EQ(w1.exercises[5].note, ACCESSORY_NOTE);

  const Session& w12 = find_session(plan(), 12, 1);
  EXPECT_EQ(w12.exercises[0].note,
            "Test day: best of 3-5 jumps for distance. Log it and check the standards on Start Here");
  // The Squat is only practice on this day, while the Overhead Press and the Deadlift after it are
  // tested, so one session mixes light and maximal work.
  EXPECT_EQ(w12.exercises[1].note, "Light technique work");
  EXPECT_EQ(w12.exercises[2].note, TEST_NOTE);
  EXPECT_EQ(w12.exercises[4].note, "Light");
  // Box Jump is tested by raising the box, so its wording differs from the "best of 3-5 jumps"
  // used for distance.
  EXPECT_EQ(find_session(plan(), 12, 0).exercises[0].note,
            "Test day: work up box by box to the highest box you land cleanly. Log it and check the standards on "
            "Start Here");

  EXPECT_EQ(find_session(plan(), 48, 2).exercises[1].note, "Work up to a 3RM - tracked as its own PR");
  EXPECT_EQ(find_session(plan(), 4, 0).exercises[1].note, "Easy week - move fast, recover");
  EXPECT_EQ(find_session(plan(), 4, 0).exercises[3].note, "Easy - stop well short of failure");
  const Session& w11 = find_session(plan(), 11, 1);
  // Position 2 is the Squat at 65%, position 3 the Overhead Press at 80%. Within one taper session
  // the note follows the role of the lift, not just the week.
  EXPECT_EQ(w11.exercises[2].note, "Easy");
  EXPECT_EQ(w11.exercises[3].note, "Keep it heavy but short - no grinding");
  EXPECT_EQ(w11.exercises[5].note, "Light - save energy for test week");
  EXPECT_EQ(find_session(plan(), 11, 2).exercises[1].note, "Crisp and fast");
  EXPECT_EQ(find_session(plan(), 50, 0).exercises[1].note, "Easy volume - stay 3+ reps from failure");
  // Week 52 is a deload like week 4, but it closes the year and so has its own text, for the
  // accessories below as well.
  EXPECT_EQ(find_session(plan(), 52, 0).exercises[1].note, "Full recovery week before the next year");
  EXPECT_EQ(find_session(plan(), 52, 0).exercises[3].note, "Easy");
}

TEST(Plan, NoStandardExerciseIsOlympic) {
  // True although the catalogue of this edition has no such exercise, so these two names are
  // recognised without it.
  EXPECT_TRUE(is_olympic("Snatch"));
  EXPECT_TRUE(is_olympic("Clean & Jerk"));
  EXPECT_FALSE(is_olympic("Power Snatch"));  // not in the standard catalogue
  for (const Session& s : plan())
    for (const Prescription& p : s.exercises) EXPECT_FALSE(is_olympic(p.exercise)) << p.exercise;
}

TEST(Plan, PrescriptionWeight) {
  // Fields in order: exercise, sets, reps, percent, note and kind. Reps are text because they may
  // also be "Max" or a range such as "8-12".
  Prescription loaded{"Squat", 3, "6", 70.0, "", "main"};
  // 70% of 233.33 is 163.33, which is 32.67 increments of 5. Rounded to 33 they give 165.
  EXPECT_EQ(loaded.weight(233.33333333333334, 5), 165);
  EXPECT_EQ(loaded.weight(std::nullopt, 5), std::nullopt);
  // A max of zero counts as no max: the result is empty, not a weight of 0.
  EXPECT_EQ(loaded.weight(0.0, 5), std::nullopt);
  Prescription test{"Squat", 1, "Max", std::nullopt, "", "test"};
  EXPECT_FALSE(test.is_loaded());
  // Without a percentage there is no weight, even when the max is known.
  EXPECT_EQ(test.weight(200.0, 5), std::nullopt);
}

TEST(Calendar, CyclesMonthsAndDates) {
  struct {
    int week, cycle, month;
  } weeks[] = {{0, 0, 0},  {1, 1, 1},   {4, 1, 1},   {5, 1, 2},  {12, 1, 3},
               {13, 2, 4}, {48, 4, 12}, {49, 5, 13}, {52, 5, 13}};
  // Cycles are 12 weeks and months 4 weeks long, both counted from week 1: week 5 is month (5 - 1)
  // / 4 + 1 = 2. Week 0 needs its own case, because integer division would make (0 - 1) / 4 + 1
  // equal 1 and put the baseline into the first month. Weeks 49-52 form month 13 and cycle 5.
  for (auto w : weeks) {
    EXPECT_EQ(cycle_of(w.week), w.cycle) << w.week;
    EXPECT_EQ(month_of(w.week), w.month) << w.week;
  }
  // A Monday, and the first day of week 1, not of the baseline week.
  Date start = ymd(2025, 1, 6);
  EXPECT_EQ(cycle_start(start, 0), start);
  // Cycle 0 gives the same date as cycle 1, although the baseline sessions themselves lie a week
  // earlier.
  EXPECT_EQ(cycle_start(start, 1), start);
  EXPECT_EQ(cycle_start(start, 2), ymd(2025, 3, 31));  // + 84 days
  EXPECT_EQ(cycle_start(start, 5), add_days(start, 48 * 7));
  EXPECT_EQ(month_weeks(0), std::vector<int>{0});
  EXPECT_EQ(month_weeks(13), (std::vector<int>{49, 50, 51, 52}));
  EXPECT_EQ(bodyfat_week(1), 1);
  // The first week of the month: (13 - 1) x 4 + 1 = 49.
  EXPECT_EQ(bodyfat_week(13), 49);
  // The third session falls on the Friday, four days after the start.
  EXPECT_EQ(find_session(plan(), 1, 2).date(start), ymd(2025, 1, 10));
  // Week 0 comes before the start date, so the offset is negative and here crosses into the
  // previous year.
  EXPECT_EQ(find_session(plan(), 0, 0).date(start), ymd(2024, 12, 30));
  // The result is strictly later than the date given: a Monday moves on a full week, a Sunday by
  // one day.
  EXPECT_EQ(next_monday(ymd(2025, 1, 6)), ymd(2025, 1, 13));
  EXPECT_EQ(next_monday(ymd(2025, 1, 5)), ymd(2025, 1, 6));
  EXPECT_EQ(next_monday(ymd(2025, 1, 7)), ymd(2025, 1, 13));
}

TEST(Calendar, Labels) {
  EXPECT_EQ(week_label(0), "Week 0 - Baseline test (optional)");
  EXPECT_EQ(week_label(1), "Week 1 - Cycle 1 - Accumulation");
  EXPECT_EQ(week_label(11), "Week 11 - Cycle 1 - Taper");
  // Week 20 is the eighth week of cycle 2 (20 - 12), hence a deload.
  EXPECT_EQ(week_label(20), "Week 20 - Cycle 2 - Deload");
  EXPECT_EQ(week_label(49), "Week 49 - Transition");
  // After week 48 the cycle number is dropped from the label, and only the closing week adds its
  // phase.
  EXPECT_EQ(week_label(52), "Week 52 - Transition - Deload");
  EXPECT_EQ(month_label(0), "Baseline - Week 0 (optional test)");
  EXPECT_EQ(month_label(2), "Month 2 - Weeks 5-8 - Cycle 1");
  // Month 4 opens a new cycle: it starts at 3 x 4 + 1 = 13, the first week of cycle 2.
  EXPECT_EQ(month_label(4), "Month 4 - Weeks 13-16 - Cycle 2");
  EXPECT_EQ(month_label(13), "Month 13 - Weeks 49-52 - Transition");
  // From any session of the plan, its week's label.
  for (const Session& s : plan()) EXPECT_EQ(week_label(s), week_label(s.week)) << s.week << " " << s.day_index;
}
