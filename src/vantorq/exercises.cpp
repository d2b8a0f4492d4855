/*
 * Holds the exercise tables and answers lookups over them. MAIN() picks the lifts of the edition,
 * CATALOG() joins them with their variations, the accessories and the plyos into one ordered list,
 * and the name and category queries scan that list. A second path grades jumps: jump_targets()
 * turns each rule of a standard into a number, jump_level() walks those numbers, and the box-jump
 * functions fix the exercise. MAIN() and CATALOG() build their tables on the first call and keep
 * them, so the edition must be settled before either runs.
 */
#include "vantorq/exercises.h"

#include "vantorq/edition.h"
#include "vantorq/util.h"

namespace vantorq {

// A parent must be spelled exactly as in POWER or OLY, or CATALOG() drops the row without an
// error. The size is fixed at 42: an extra row does not compile, but a removed one leaves an empty
// entry at the end unless the size changes too, here and in the header.
const std::array<VariationDef, 42> VARIATIONS{{
    {"Squat", "Box Squat", 0.9},
    {"Squat", "Pause Squat", 0.85},
    {"Squat", "Front Squat", 0.8},
    {"Squat", "Safety Bar Squat", 0.9},
    {"Squat", "Pin Squat", 0.85},
    {"Squat", "Tempo Squat", 0.8},
    {"Bench Press", "Close-Grip Bench Press", 0.92},
    {"Bench Press", "1-Board Press", 1.03},
    {"Bench Press", "2-Board Press", 1.06},
    {"Bench Press", "3-Board Press", 1.1},
    {"Bench Press", "Pause Bench Press", 0.95},
    {"Bench Press", "Floor Press", 0.95},
    {"Bench Press", "Pin Press", 1.0},
    {"Bench Press", "Spoto Press", 0.93},
    {"Bench Press", "Incline Bench Press", 0.8},
    {"Deadlift", "Romanian Deadlift", 0.7},
    {"Deadlift", "Deficit Deadlift", 0.9},
    {"Deadlift", "Paused Deadlift", 0.85},
    {"Deadlift", "Block Pull", 1.05},
    {"Deadlift", "Rack Pull", 1.1},
    {"Deadlift", "Sumo Deadlift", 1.0},
    {"Deadlift", "Snatch-Grip Deadlift", 0.8},
    {"Overhead Press", "Push Press", 1.2},
    {"Overhead Press", "Seated Overhead Press", 0.9},
    {"Overhead Press", "Z Press", 0.8},
    {"Overhead Press", "Behind-the-Neck Press", 0.85},
    {"Snatch", "Power Snatch", 0.82},
    {"Snatch", "Hang Snatch", 0.95},
    {"Snatch", "Hang Power Snatch", 0.78},
    {"Snatch", "Muscle Snatch", 0.65},
    {"Snatch", "Snatch Balance", 1.05},
    {"Snatch", "Snatch Pull", 1.15},
    {"Snatch", "Block Snatch", 0.95},
    {"Clean & Jerk", "Clean", 1.03},
    {"Clean & Jerk", "Power Clean", 0.85},
    {"Clean & Jerk", "Hang Clean", 0.95},
    {"Clean & Jerk", "Hang Power Clean", 0.8},
    {"Clean & Jerk", "Push Jerk", 1.0},
    {"Clean & Jerk", "Split Jerk", 1.03},
    {"Clean & Jerk", "Push Press (Jerk Rack)", 0.85},
    {"Clean & Jerk", "Clean Pull", 1.2},
    {"Clean & Jerk", "Block Clean", 0.95},
}};

// Levels must rise within a jump, because jump_level() keeps the last one reached. A rule reads
// kind, inches, centimetres, ratio. The two absolute figures are separate rounded values, not
// conversions: 12 in is 30.48 cm but is listed as 30. Box Jump's Beginner repeats the numbers of
// STEP_HEIGHT, so change both together.
const std::array<JumpStandard, 3> JUMP_STANDARDS{{
    {"Box Jump",
     {{{"Beginner", "1 step", {JumpRuleKind::absolute, 7.5, 19.0, 0}},
       {"Intermediate", "above knee height", {JumpRuleKind::ratio, 0, 0, 0.3}},
       {"Proficient", "chest height", {JumpRuleKind::ratio, 0, 0, 0.72}},
       {"Elite", "head height", {JumpRuleKind::ratio, 0, 0, 0.93}}}}},
    {"Broad Jump",
     {{{"Beginner", "3/4 of your height", {JumpRuleKind::ratio, 0, 0, 0.75}},
       {"Intermediate", "your height", {JumpRuleKind::ratio, 0, 0, 1.0}},
       {"Proficient", "1.25 x your height", {JumpRuleKind::ratio, 0, 0, 1.25}},
       {"Elite", "1.5 x your height", {JumpRuleKind::ratio, 0, 0, 1.5}}}}},
    {"Vertical Jump",
     {{{"Beginner", "12 in / 30 cm", {JumpRuleKind::absolute, 12, 30, 0}},
       {"Intermediate", "18 in / 46 cm", {JumpRuleKind::absolute, 18, 46, 0}},
       {"Proficient", "24 in / 61 cm", {JumpRuleKind::absolute, 24, 61, 0}},
       {"Elite", "30 in / 76 cm", {JumpRuleKind::absolute, 30, 76, 0}}}}},
}};

// Texts split over several literals are joined as they stand, so each piece but the last needs its
// trailing space.
const std::array<std::pair<std::string_view, std::string_view>, 9> PLYO_GUIDE{{
    {"Box Jump",
     "Two-foot jump onto a box, land soft in a quarter squat, STEP down. Log the box height (floor to top of box)."},
    {"Broad Jump",
     "Standing two-foot jump forward, stick the landing. Measure toe line to the back of the nearest heel."},
    {"Vertical Jump",
     "Stand side-on to a wall, reach up and mark it; jump and touch as high as you can. Log jump mark minus "
     "standing reach."},
    {"Depth Jump",
     "Step off a low box (12-18 in / 30-45 cm), land and rebound straight up as fast as possible. Log the "
     "drop-box height."},
    {"Hurdle Hop",
     "Continuous two-foot hops over a row of 4-6 low hurdles or cones, minimal ground contact. Log the hurdle "
     "height."},
    {"Lateral Bound",
     "Single-leg bound sideways, stick the landing on the other leg, then back. Log distance (each side counts "
     "as a rep)."},
    {"Plyo Push-up", "Explosive push-up so the hands leave the floor. Log reps (distance/height = 1)."},
    {"Seated Box Jump",
     "Sit on a box, feet flat, then jump from seated onto a second box. Log the landing-box height."},
    {"Med Ball Chest Pass",
     "Kneeling or standing chest pass for distance with a 6-10 lb / 3-5 kg ball. Log the distance."},
}};

const std::vector<std::string>& MAIN() {
  static const std::vector<std::string> lifts = [] {
    std::vector<std::string> v(POWER.begin(), POWER.end());
    if (is_supertotal()) v.insert(v.end(), OLY.begin(), OLY.end());
    return v;
  }();
  return lifts;
}

Catalog::Catalog(std::vector<Exercise> entries) : entries_(std::move(entries)) {}

// Exact, case-sensitive match. The pointer leads into entries_, so it lasts only as long as this
// Catalog does.
const Exercise* Catalog::find(std::string_view name) const {
  for (const Exercise& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

const Catalog& CATALOG() {
  static const Catalog catalog = [] {
    std::vector<Exercise> v;
    // The blocks are added as main, variation, accessory, plyo, and exercise_names() keeps that
    // order. The standard edition gives 4 + 26 + 19 + 9 = 58 entries, the supertotal one 6 + 42 +
    // 19 + 9 = 76.
    for (const std::string& lift : MAIN()) v.push_back({lift, "main", std::nullopt, std::nullopt});
    // Variations follow the order of MAIN's parents; VARIATIONS is already in that order.
    for (const std::string& parent : MAIN())
      for (const VariationDef& d : VARIATIONS)
        if (d.parent == parent) v.push_back({std::string(d.name), "variation", std::string(d.parent), d.ratio});
    for (auto name : ACCESSORIES) v.push_back({std::string(name), "accessory", std::nullopt, std::nullopt});
    for (auto name : PLYOS) v.push_back({std::string(name), "plyo", std::nullopt, std::nullopt});
    return Catalog(std::move(v));
  }();
  return catalog;
}

bool is_plyo(std::string_view name) {
  const Exercise* e = CATALOG().find(name);
  // A custom exercise is not found, and the null test then makes the answer false.
  return e && e->category == "plyo";
}

std::vector<std::string> exercise_names(std::optional<std::string_view> category) {
  std::vector<std::string> names;
  for (const Exercise& e : CATALOG())
    if (!category || e.category == *category) names.push_back(e.name);
  return names;
}

// The lists are the same in both editions, so "Olympic" is filled even where the catalogue lacks
// its names. The keys "Olympic" and "Plyo" are not main lifts.
const std::vector<Rotation>& ROTATION() {
  static const std::vector<Rotation> lists{
      {"Squat", {"Box Squat", "Pause Squat", "Front Squat", "Safety Bar Squat", "Pin Squat"}},
      {"Bench Press",
       {"Close-Grip Bench Press", "2-Board Press", "Pause Bench Press", "1-Board Press", "Floor Press", "3-Board Press",
        "Spoto Press"}},
      {"Deadlift", {"Romanian Deadlift", "Deficit Deadlift", "Paused Deadlift", "Block Pull"}},
      {"Olympic",
       {"Power Snatch", "Power Clean", "Hang Snatch", "Hang Clean", "Snatch Balance", "Push Jerk", "Block Snatch",
        "Split Jerk"}},
      {"Plyo", {"Depth Jump", "Hurdle Hop", "Vertical Jump", "Lateral Bound", "Plyo Push-up", "Seated Box Jump"}},
  };
  return lists;
}

const std::vector<std::string_view>& rotation(std::string_view key) {
  // Static, so that the reference returned for an unknown key stays valid after the call.
  static const std::vector<std::string_view> none;
  for (const Rotation& r : ROTATION())
    if (r.key == key) return r.members;
  return none;
}

// Picks by position, so "in" must stay the first entry of STEP_HEIGHT.
double step_height(std::string_view unit) { return unit == "in" ? STEP_HEIGHT[0].second : STEP_HEIGHT[1].second; }

std::string_view plyo_guide(std::string_view drill) {
  for (const auto& [name, text] : PLYO_GUIDE)
    if (name == drill) return text;
  return {};
}

std::vector<JumpTarget> jump_targets(std::string_view exercise, std::optional<double> height, std::string_view unit) {
  std::vector<JumpTarget> out;
  for (const JumpStandard& s : JUMP_STANDARDS) {
    if (s.exercise != exercise) continue;
    for (const JumpLevelStandard& l : s.levels) {
      std::optional<double> target;
      if (l.rule.kind == JumpRuleKind::absolute) target = unit == "in" ? l.rule.inches : l.rule.centimetres;
      else if (height && *height != 0) target = round1(*height * l.rule.ratio);
      out.push_back({std::string(l.level), std::string(l.description), target});
    }
  }
  return out;
}

std::string jump_level(std::string_view exercise, std::optional<double> best, std::optional<double> height,
                       std::string_view unit) {
  // A best of 0 counts as no result.
  if (!best || *best == 0) return "Not tested";
  std::string level = "Below beginner";
  for (const JumpTarget& t : jump_targets(exercise, height, unit)) {
    // One missing target ends the grading, even when a lower level was already reached: a Box Jump
    // of 20 in without a height passes Beginner at 7.5, then stops at Intermediate.
    if (!t.target) return "Enter your height";
    // No early exit, so the highest level reached wins: at a height of 70 in, a best of 55 passes
    // 7.5, 21 and 50.4 but not 65.1, which gives "Proficient".
    if (*best >= *t.target) level = t.level;
  }
  return level;
}

std::vector<JumpTarget> box_jump_targets(std::optional<double> height, std::string_view unit) {
  auto targets = jump_targets("Box Jump", height, unit);
  for (JumpTarget& t : targets)
    if (!t.target) t.target = 0.0;
  return targets;
}

// Grades through jump_level() and not from box_jump_targets(), whose 0.0 for an absent target
// would let any positive best reach "Elite".
std::string box_jump_level(std::optional<double> best, std::optional<double> height, std::string_view unit) {
  return jump_level("Box Jump", best, height, unit);
}

}  // namespace vantorq
