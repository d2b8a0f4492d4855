// The supertotal edition: run with VANTORQ_EDITION=supertotal.
#include <gtest/gtest.h>

#include "test_model_support.h"
#include "vantorq/edition.h"
#include "vantorq/exercises.h"
#include "vantorq/program.h"
#include "vantorq/tracking.h"

using namespace vantorq;
using vantorq::testing::brief;
using vantorq::testing::find_session;

namespace {
// Compares the program and exercise catalogue of the supertotal edition with literals written by
// hand. The plan is built once, on first use, and handed out by const reference, so the tests that
// read it share one unchanged copy. A session is picked by week and day, turned into short strings
// by brief and compared as a whole list; notes are not part of those strings and are checked
// separately. The edition has to be selected before the process starts, since no test here sets
// it.
const std::vector<Session>& plan() {
  static const std::vector<Session> p = build_program();
  return p;
}
}  // namespace

// The edition is asserted first because the other expectations only hold for this catalogue; under
// another edition the test stops here instead of reporting a long list of mismatches.
TEST(Supertotal, EditionAndCatalogue) {
  ASSERT_EQ(edition(), "supertotal");
  EXPECT_TRUE(is_supertotal());
  EXPECT_EQ(app_name(), "Vantorq Supertotal");
  const Catalog& c = CATALOG();
  // This has to be an ASSERT: the table below indexes up to 75, the last valid position of 76
  // entries.
  ASSERT_EQ(c.size(), 76u);
  // The six main lifts, then the variations (the Olympic ones among them), accessories and plyometrics.
  struct Place {
    // Positions are pinned at the edges of each category, so an exercise inserted or moved shifts
    // at least one of them. Variations run from 6 to 47, which is the 42 names expected further
    // down, and accessories start at 48.
    std::size_t index;
    const char *name, *category;
  } places[] = {
      {0, "Squat", "main"},
      {1, "Bench Press", "main"},
      {2, "Deadlift", "main"},
      {3, "Overhead Press", "main"},
      {4, "Snatch", "main"},
      {5, "Clean & Jerk", "main"},
      {6, "Box Squat", "variation"},
      {32, "Power Snatch", "variation"},
      {39, "Clean", "variation"},
      {47, "Block Clean", "variation"},
      {48, "Barbell Row", "accessory"},
      {75, "Med Ball Chest Pass", "plyo"},
  };
  for (const Place& p : places) {
    EXPECT_EQ(c[p.index].name, p.name) << p.index;
    EXPECT_EQ(c[p.index].category, p.category) << p.name;
  }
  EXPECT_EQ(exercise_names("variation").size(), 42u);
  EXPECT_EQ(CATALOG().find("Split Jerk")->parent, "Clean & Jerk");
  // The rotation holds plain names, so a misspelt one would only show up when looked up in the
  // catalogue.
  for (auto name : rotation("Olympic")) EXPECT_TRUE(CATALOG().contains(name)) << name;
}

TEST(Supertotal, OlympicTest) {
  // A lift and its partial forms count alike: the full Snatch and Clean & Jerk as well as the
  // power, block and jerk variants.
  for (const char* name : {"Snatch", "Clean & Jerk", "Power Snatch", "Push Jerk", "Clean", "Block Clean"})
    EXPECT_TRUE(is_olympic(name)) << name;
  // These are near misses. "Clean Grip Row" contains "Clean" and "Push Press" shares a word with
  // "Push Jerk", so matching on part of a name would give wrong answers.
  for (const char* name : {"Squat", "Push Press", "Clean Grip Row", "Box Jump"}) EXPECT_FALSE(is_olympic(name)) << name;
}

TEST(Supertotal, ListedSessions) {
  struct Case {
    int week, day;
    // One string per exercise in training order, as brief writes it: name, sets x reps, then "@"
    // and the percentage only when one is set, then the kind. Tests, jumps and accessories carry
    // no percentage, hence no "@".
    std::vector<std::string> want;
  } cases[] = {
      {0,
       0,
       {"Box Jump 1xMax plyo", "Snatch 1x1RM test", "Squat 1x5RM test", "Bench Press 1x5RM test",
        "Barbell Row 2x8-10 accessory", "Face Pull 2x12-15 accessory"}},
      {0,
       2,
       {"Vertical Jump 1xMax plyo", "Power Snatch 1x1RM test", "Box Squat 1x5RM test",
        "Close-Grip Bench Press 1x5RM test", "Romanian Deadlift 1x5RM test", "Incline Dumbbell Press 2x8-12 accessory",
        "Triceps Pushdown 2x10-15 accessory"}},
      {1,
       1,
       {"Broad Jump 4x3 plyo", "Med Ball Chest Pass 3x5 plyo", "Clean & Jerk 4x3 @70 main", "Squat 3x6 @60 main",
        "Overhead Press 4x6 @65 main", "Deadlift 3x6 @65 main", "Chin-up 4x6-10 accessory",
        "Plank 4x30-60s accessory"}},
      {1,
       2,
       {"Depth Jump 4x3 plyo", "Power Snatch 6x3 @65 variation", "Box Squat 4x6 @65 variation",
        "Close-Grip Bench Press 4x6 @65 variation", "Romanian Deadlift 3x6 @60 variation",
        "Incline Dumbbell Press 4x8-12 accessory", "Triceps Pushdown 4x10-15 accessory"}},
      {4,
       0,
       {"Box Jump 2x3 plyo", "Snatch 2x2 @60 main", "Squat 2x5 @60 main", "Bench Press 2x5 @60 main",
        "Barbell Row 2x8-10 accessory", "Face Pull 2x12-15 accessory"}},
      {10,
       0,
       {"Box Jump 3x2 plyo", "Snatch 4x1 @90 main", "Squat 4x2 @90 main", "Bench Press 4x2 @90 main",
        "Barbell Row 3x8-10 accessory", "Face Pull 3x12-15 accessory"}},
      {11,
       0,
       {"Box Jump 2x2 plyo", "Snatch 3x1 @80 main", "Squat 3x2 @80 main", "Bench Press 3x2 @80 main",
        "Barbell Row 2x8-10 accessory", "Face Pull 2x12-15 accessory"}},
      {11,
       2,
       {"Vertical Jump 2x2 plyo", "Hang Snatch 2x2 @75 variation", "Front Squat 2x3 @75 variation",
        "Pause Bench Press 2x3 @75 variation", "Paused Deadlift 2x3 @75 variation",
        "Incline Dumbbell Press 2x8-12 accessory", "Triceps Pushdown 2x10-15 accessory"}},
      {12,
       0,
       {"Box Jump 1xMax plyo", "Snatch 1xMax test", "Squat 1xMax test", "Bench Press 1xMax test",
        "Barbell Row 2x8-10 accessory", "Face Pull 2x12-15 accessory"}},
      {12,
       1,
       {"Broad Jump 1xMax plyo", "Clean & Jerk 1xMax test", "Squat 2x3 @60 main", "Overhead Press 1xMax test",
        "Deadlift 1xMax test", "Chin-up 2x6-10 accessory", "Plank 2x30-60s accessory"}},
      {12,
       2,
       {"Vertical Jump 1xMax plyo", "Hang Snatch 1x1RM test", "Front Squat 1x3RM test", "Pause Bench Press 1x3RM test",
        "Paused Deadlift 1x3RM test", "Incline Dumbbell Press 2x8-12 accessory", "Triceps Pushdown 2x10-15 accessory"}},
      {49,
       2,
       {"Depth Jump 3x3 plyo", "Snatch Balance 3x3 @60 variation", "Front Squat 3x8 @60 variation",
        "3-Board Press 3x8 @60 variation", "Romanian Deadlift 3x8 @60 variation",
        "Incline Dumbbell Press 4x8-12 accessory", "Triceps Pushdown 4x10-15 accessory"}},
      {52,
       1,
       {"Broad Jump 2x3 plyo", "Med Ball Chest Pass 2x3 plyo", "Clean & Jerk 2x2 @55 main", "Squat 2x5 @55 main",
        "Overhead Press 2x5 @55 main", "Deadlift 2x5 @55 main", "Chin-up 2x6-10 accessory",
        "Plank 2x30-60s accessory"}},
  };
  // Weeks 0 to 52 with three days each give 53 * 3 = 159 sessions. find_session relies on that
  // layout: week 52, day 1 is read from index 52 * 3 + 1 = 157.
  ASSERT_EQ(plan().size(), 159u);
  for (const auto& c : cases)
    EXPECT_EQ(brief(find_session(plan(), c.week, c.day)), c.want) << "week " << c.week << " day " << c.day;
  // Index 1 is the first lift after the opening jump, here the Snatch test and in week 12 the Hang
  // Snatch test.
  EXPECT_EQ(find_session(plan(), 0, 0).exercises[1].note,
            "Optional - skip if you entered maxes. Work up to a technically clean heavy single");
  EXPECT_EQ(find_session(plan(), 12, 2).exercises[1].note, "Work up to a 1RM - tracked as its own PR");
}

// Power Snatch has no set of its own, so its training max comes from the parent lift: a Snatch
// single at 100 estimates 100, and the expected 82 is 0.82 of that. The start lies one month after
// the set, because sets on or after the start would not count.
TEST(Supertotal, OlympicVariationTrainingMaxFromParent) {
  LogEntry snatch;
  snatch.date = Date{std::chrono::year{2025}, std::chrono::month{1}, std::chrono::day{1}};
  snatch.exercise = "Snatch";
  snatch.weight = 100;
  snatch.reps = 1;
  auto tm = training_max({snatch}, "Power Snatch", snatch.date + std::chrono::months{1});
  // Asserted before the value is dereferenced on the next line.
  ASSERT_TRUE(tm.value);
  EXPECT_DOUBLE_EQ(*tm.value, 82.0);
  EXPECT_TRUE(tm.is_estimate);
}
