// Editions, catalogue, jump standards, Prilepin's chart and load rounding
// (standard edition: VANTORQ_EDITION unset).
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "support/expect_throws.h"
#include "vantorq/edition.h"
#include "vantorq/exercises.h"
#include "vantorq/prilepin.h"

using namespace vantorq;

// Checks the fixed tables of the training model and the small functions that read them: the
// exercise catalogue, the rotation lists, jump targets and levels, intensity zones and load
// rounding. Most tests walk a table of inputs and expected results, with a trace or message that
// names the failing row. The functions build on each other: levels are judged against the jump
// targets, and rotation names are looked up in the catalogue. Order counts in many of the
// comparisons, so moving an entry can fail a test as surely as changing one.
TEST(Edition, UnsetVariableGivesTheStandardEdition) {
  EXPECT_EQ(edition(), "standard");
  EXPECT_FALSE(is_supertotal());
  EXPECT_EQ(app_name(), "Vantorq");
  EXPECT_EQ(VERSION, "2.3.1");
  EXPECT_EQ(MAIN(), (std::vector<std::string>{"Squat", "Bench Press", "Deadlift", "Overhead Press"}));
}

TEST(Catalog, StandardOrderAndCategories) {
  const Catalog& c = CATALOG();
  // An ASSERT, because the table below indexes the catalogue up to 57.
  ASSERT_EQ(c.size(), 58u);
  // The main lifts, then the variations, accessories and plyometrics, each at its place.
  struct Place {
    std::size_t index;
    const char *name, *category;
  } places[] = {
      {0, "Squat", "main"},
      {3, "Overhead Press", "main"},
      {4, "Box Squat", "variation"},
      {9, "Tempo Squat", "variation"},
      {10, "Close-Grip Bench Press", "variation"},
      {29, "Behind-the-Neck Press", "variation"},
      {30, "Barbell Row", "accessory"},
      {48, "Glute-Ham Raise", "accessory"},
      {49, "Box Jump", "plyo"},
      {57, "Med Ball Chest Pass", "plyo"},
  };
  for (const Place& p : places) {
    EXPECT_EQ(c[p.index].name, p.name) << p.index;
    EXPECT_EQ(c[p.index].category, p.category) << p.name;
  }

  EXPECT_EQ(exercise_names("main").size(), 4u);
  // The counts fit the places above: 4 main lifts at 0-3, 26 variations at 4-29, 19 accessories at
  // 30-48, which leaves 9 plyometrics at 49-57.
  EXPECT_EQ(exercise_names("variation").size(), 26u);
  EXPECT_EQ(exercise_names("accessory").size(), 19u);
  auto plyo = exercise_names("plyo");
  EXPECT_EQ(plyo, std::vector<std::string>(PLYOS.begin(), PLYOS.end()));
  EXPECT_EQ(exercise_names().size(), 58u);

  std::set<std::string> unique;
  for (const auto& e : c) unique.insert(e.name);
  // A set drops repeats, so a size equal to the catalogue's means that no name occurs twice.
  EXPECT_EQ(unique.size(), 58u);
}

TEST(Catalog, VariationsCarryParentAndRatioOthersDoNot) {
  const Exercise* push = CATALOG().find("Push Press");
  // find returns a null pointer for an unknown name, so the pointer is asserted before it is used.
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->category, "variation");
  EXPECT_EQ(push->parent, "Overhead Press");
  EXPECT_EQ(push->ratio, 1.2);
  const Exercise* squat = CATALOG().find("Squat");
  ASSERT_NE(squat, nullptr);
  EXPECT_FALSE(squat->parent.has_value());
  EXPECT_FALSE(squat->ratio.has_value());
  EXPECT_EQ(CATALOG().find("Barbell Row")->category, "accessory");
  // Custom names and the Olympic lifts of the other edition are simply absent.
  for (const char* name : {"Snatch", "Power Snatch", "Clean & Jerk", "Split Jerk", "Zercher Squat"})
    EXPECT_EQ(CATALOG().find(name), nullptr) << name;
  // The rotation list still names them.
  EXPECT_EQ(rotation("Olympic").front(), "Power Snatch");
  // An unknown key gives an empty list and does not throw.
  EXPECT_TRUE(rotation("Nope").empty());
}

TEST(Catalog, EveryRotationMemberOutsideOlympicIsACatalogueVariation) {
  for (const Rotation& r : ROTATION()) {
    // Skipped because these names, such as "Power Snatch", are not in the standard catalogue and
    // find would return null.
    if (r.key == "Olympic") continue;
    for (auto name : r.members) {
      const Exercise* e = CATALOG().find(name);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_EQ(e->category, r.key == "Plyo" ? "plyo" : "variation") << name;
      if (r.key != "Plyo") {
        // The rotation key doubles as the parent lift: "Box Squat" is listed under "Squat" and
        // must have "Squat" as its parent.
        EXPECT_EQ(e->parent, std::string(r.key)) << name;
      }
    }
  }
}

TEST(Jumps, TargetsFromHeightAndUnit) {
  struct Case {
    const char* exercise;
    std::optional<double> height;
    const char* unit;
    std::vector<std::optional<double>> want;
  } cases[] = {
      {"Box Jump", 70, "in", {7.5, 21.0, 50.4, 65.1}},
      {"Box Jump", 178, "cm", {19.0, 53.4, 128.2, 165.5}},
      {"Box Jump", std::nullopt, "in", {7.5, std::nullopt, std::nullopt, std::nullopt}},
      {"Box Jump", 0, "in", {7.5, std::nullopt, std::nullopt, std::nullopt}},
      {"Box Jump", 65, "in", {7.5, 19.5, 46.8, 60.5}},  // 65 x 0.93 lies just above 60.45
      {"Vertical Jump", std::nullopt, "cm", {30, 46, 61, 76}},
      {"Vertical Jump", 70, "in", {12, 18, 24, 30}},
      {"Broad Jump", 75, "in", {56.2, 75, 93.8, 112.5}},  // 56.25 is an exact half: even digit
      {"Broad Jump", 65, "in", {48.8, 65, 81.2, 97.5}},   // 48.75 -> 48.8, 81.25 -> 81.2
  };
  // Box Jump has one fixed step and three shares of body height: 70 in gives 7.5, then 21.0, 50.4
  // and 65.1 (70 x 0.93). Without a height, or with height 0, only the fixed step has a target.
  // Vertical Jump ignores height but has separate figures for inches and centimetres. Results are
  // rounded to one decimal.
  for (const auto& c : cases) {
    auto t = jump_targets(c.exercise, c.height, c.unit);
    ASSERT_EQ(t.size(), 4u) << c.exercise;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t[i].level, LEVELS[i]);
      EXPECT_EQ(t[i].target, c.want[i]) << c.exercise << " " << (c.height ? *c.height : -1) << " level " << i;
    }
  }
  EXPECT_EQ(jump_targets("Box Jump", 70)[1].description, "above knee height");
  EXPECT_EQ(jump_targets("Broad Jump", 70)[2].description, "1.25 x your height");
  // Exercises without standards give an empty list, whether plyometric or not.
  EXPECT_TRUE(jump_targets("Depth Jump", 70).empty());
  EXPECT_TRUE(jump_targets("Squat", 70).empty());

  // Called directly, this function multiplies by a height of 0 and returns zeros, whereas
  // jump_targets above treats 0 as no height at all.
  auto box0 = box_jump_targets(0, "in");
  std::vector<double> got;
  for (auto& t : box0) got.push_back(*t.target);
  EXPECT_EQ(got, (std::vector<double>{7.5, 0.0, 0.0, 0.0}));
}

TEST(Jumps, Levels) {
  struct Case {
    const char* exercise;
    std::optional<double> best, height;
    const char* unit;
    const char* want;
  } cases[] = {
      {"Broad Jump", 70, 70, "in", "Intermediate"},  // equal to the target reaches it
      {"Broad Jump", 69.9, 70, "in", "Beginner"},
      {"Broad Jump", 10, 70, "in", "Below beginner"},
      {"Broad Jump", 10, std::nullopt, "in", "Enter your height"},
      {"Box Jump", 10, std::nullopt, "in", "Enter your height"},
      {"Box Jump", 5, std::nullopt, "in", "Enter your height"},
      {"Box Jump", 0, std::nullopt, "in", "Not tested"},
      {"Box Jump", std::nullopt, 70, "in", "Not tested"},
      {"Box Jump", 66, 70, "in", "Elite"},
      {"Box Jump", 60, 178, "cm", "Intermediate"},
      {"Vertical Jump", 11, std::nullopt, "in", "Below beginner"},
      {"Vertical Jump", 24, std::nullopt, "in", "Proficient"},
      {"Vertical Jump", 24, std::nullopt, "cm", "Below beginner"},
      {"Depth Jump", 20, 70, "in", "Below beginner"},
  };
  // The level is the highest one whose target the best reaches. For a 70 in lifter the Broad Jump
  // targets are 52.5, 70, 87.5 and 105, so 69.9 is still Beginner. A best of 0 or none is "Not
  // tested" even when the height is missing too. Box Jump asks for the height even at 10 in, which
  // already clears the fixed 7.5 step. Depth Jump has no targets, so no best can reach a level.
  for (const auto& c : cases)
    EXPECT_EQ(jump_level(c.exercise, c.best, c.height, c.unit), c.want)
        << c.exercise << " best " << (c.best ? *c.best : -1);
  EXPECT_EQ(box_jump_level(10, std::nullopt), "Enter your height");
  EXPECT_EQ(box_jump_level(51, 70), "Proficient");
}

TEST(Jumps, StandardsHeldAsRules) {
  ASSERT_EQ(JUMP_STANDARDS[0].exercise, "Box Jump");
  EXPECT_EQ(JUMP_STANDARDS[0].levels[0].rule.kind, JumpRuleKind::absolute);
  EXPECT_EQ(JUMP_STANDARDS[0].levels[0].rule.centimetres, 19.0);
  EXPECT_EQ(JUMP_STANDARDS[0].levels[3].rule.kind, JumpRuleKind::ratio);
  EXPECT_EQ(JUMP_STANDARDS[0].levels[3].rule.ratio, 0.93);
  EXPECT_EQ(step_height("in"), 7.5);
  EXPECT_EQ(step_height("cm"), 19.0);
  EXPECT_EQ(PLYO_GUIDE.size(), PLYOS.size());
  // The guide must keep the order of PLYOS, since entries are matched here by position.
  for (std::size_t i = 0; i < PLYOS.size(); ++i) EXPECT_EQ(PLYO_GUIDE[i].first, PLYOS[i]);
  EXPECT_EQ(plyo_guide("Plyo Push-up"),
            "Explosive push-up so the hands leave the floor. Log reps (distance/height = 1).");
  // An exercise without a guide text gives an empty string.
  EXPECT_EQ(plyo_guide("Squat"), "");
}

TEST(Zones, BoundariesBelongToTheHigherZone) {
  struct Case {
    double pct;
    double low;
  } cases[] = {{0.5, 0}, {69.99, 0}, {70, 70}, {79.99, 70}, {80, 80}, {89.9, 80}, {90, 90}, {100, 90}};
  // A lower bound is inclusive and an upper one exclusive, so 79.99 is still in the zone from 70
  // and 80 opens the next. The top zone also includes 100.
  for (auto c : cases) EXPECT_EQ(zone_for(c.pct).low, c.low) << c.pct;
  EXPECT_EQ(zone_for(85).optimal_total, 15);
  EXPECT_EQ(zone_for(95).total_range, (std::pair<int, int>{4, 10}));
}

TEST(Zones, OutOfRangeIsRefusedWithTheValueAsPassed) {
  struct Case {
    double pct;
    const char* msg;
  } cases[] = {
      {0, "percent must be in (0, 100], got 0"},
      {-5, "percent must be in (0, 100], got -5"},
      {100.005, "percent must be in (0, 100], got 100.005"},
  };
  // Zero is refused, while 100 itself is accepted in the test above. The message must show 100.005
  // in full, because rounded to 100 it would contradict its own text.
  for (auto c : cases) {
    SCOPED_TRACE(c.pct);
    vantorq::testing::expect_throws<std::invalid_argument>([&] { zone_for(c.pct); }, std::nullopt, c.msg);
  }
}

TEST(Load, RoundsToTheIncrementWithTiesToEven) {
  struct Case {
    double max, pct, inc, want;
  } cases[] = {
      {100, 72.5, 5, 70},   // 14.5 increments -> 14
      {100, 77.5, 5, 80},   // 15.5 -> 16
      {200, 72.5, 5, 145},  // exactly 29
      {100, 70, 2.5, 70},
      {105, 70, 2.5, 72.5},  // 29.4 -> 29
      {233.33333333333334, 70, 5, 165},
  };
  // The weight is max x pct / 100, counted in increments, rounded and multiplied back. For 105 at
  // 70% that is 73.5, or 29.4 increments of 2.5, rounded to 29 and so 72.5.
  for (auto c : cases) EXPECT_EQ(load(c.max, c.pct, c.inc), c.want) << c.max << " @" << c.pct;
  EXPECT_EQ(load(100, 70), 70);  // default increment 2.5
}
