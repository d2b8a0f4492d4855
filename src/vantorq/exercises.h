#pragma once
// The exercise catalogue, the rotation lists, the jump standards and the
// plyometric how-to texts.
//
// Edition-independent tables are constexpr arrays. The edition-dependent ones
// (MAIN, CATALOG) are functions that build their table once, on first use,
// from edition(); the returned references stay valid and unchanged for the
// life of the process.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorq {

struct Exercise {
  std::string name;                   // identity everywhere (logged sets, prescriptions, workbook rows)
  std::string category;               // "main", "variation", "accessory" or "plyo"
  std::optional<std::string> parent;  // variations only: the main lift it derives from
  std::optional<double> ratio;        // variations only: strength relative to the parent
};

inline constexpr std::array<std::string_view, 4> POWER{"Squat", "Bench Press", "Deadlift", "Overhead Press"};
inline constexpr std::array<std::string_view, 2> OLY{"Snatch", "Clean & Jerk"};

// POWER, then (supertotal edition only) OLY.
const std::vector<std::string>& MAIN();

inline constexpr std::array<std::string_view, 19> ACCESSORIES{"Barbell Row",
                                                              "Face Pull",
                                                              "Dumbbell Curl",
                                                              "Chin-up",
                                                              "Lat Pulldown",
                                                              "Back Extension",
                                                              "Plank",
                                                              "Incline Dumbbell Press",
                                                              "One-Arm Dumbbell Row",
                                                              "Triceps Pushdown",
                                                              "Walking Lunge",
                                                              "Leg Press",
                                                              "Hanging Leg Raise",
                                                              "Dip",
                                                              "Hammer Curl",
                                                              "Lateral Raise",
                                                              "Reverse Hyper",
                                                              "Good Morning",
                                                              "Glute-Ham Raise"};

inline constexpr std::array<std::string_view, 9> PLYOS{"Box Jump",     "Broad Jump",      "Vertical Jump",
                                                       "Depth Jump",   "Hurdle Hop",      "Lateral Bound",
                                                       "Plyo Push-up", "Seated Box Jump", "Med Ball Chest Pass"};

// A variation as listed in the catalogue: parent, name, ratio.
struct VariationDef {
  std::string_view parent;
  std::string_view name;
  double ratio;
};
// Every variation of both editions, parent by parent in catalogue order.
// The Snatch and Clean & Jerk ones enter the catalogue in the supertotal edition only.
extern const std::array<VariationDef, 42> VARIATIONS;

// An ordered map from name to Exercise that keeps insertion order.
class Catalog {
 public:
  explicit Catalog(std::vector<Exercise> entries);
  // nullptr for a name outside the catalogue (a custom exercise).
  const Exercise* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  const Exercise& operator[](std::size_t i) const { return entries_[i]; }
  std::vector<Exercise>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Exercise>::const_iterator end() const { return entries_.end(); }
  const std::vector<Exercise>& entries() const { return entries_; }

 private:
  std::vector<Exercise> entries_;
};

// The edition's catalogue: 58 entries (standard) or 76 (supertotal).
const Catalog& CATALOG();

// True for a catalogue exercise of the "plyo" category.
bool is_plyo(std::string_view name);

// Catalogue names in order; with a category, only that category's names.
std::vector<std::string> exercise_names(std::optional<std::string_view> category = std::nullopt);

// Rotation lists from which the plan draws the variations of day 3.
struct Rotation {
  std::string_view key;  // "Squat", "Bench Press", "Deadlift", "Olympic", "Plyo"
  std::vector<std::string_view> members;
};
const std::vector<Rotation>& ROTATION();
// The members of one rotation list; an empty list for an unknown key.
const std::vector<std::string_view>& rotation(std::string_view key);

inline constexpr std::array<std::string_view, 4> LEVELS{"Beginner", "Intermediate", "Proficient", "Elite"};

// A jump standard's rule: an absolute height/distance, or a ratio of the lifter's height.
enum class JumpRuleKind { absolute, ratio };
struct JumpRule {
  JumpRuleKind kind;
  double inches = 0;       // absolute: value in inches
  double centimetres = 0;  // absolute: value in centimetres
  double ratio = 0;        // ratio: multiple of the lifter's height
};
struct JumpLevelStandard {
  std::string_view level;  // one of LEVELS
  std::string_view description;
  JumpRule rule;
};
struct JumpStandard {
  std::string_view exercise;                // "Box Jump", "Broad Jump", "Vertical Jump"
  std::array<JumpLevelStandard, 4> levels;  // in LEVELS order
};
extern const std::array<JumpStandard, 3> JUMP_STANDARDS;

// One step's height, per height unit: "in" -> 7.5, "cm" -> 19.0.
inline constexpr std::array<std::pair<std::string_view, double>, 2> STEP_HEIGHT{{{"in", 7.5}, {"cm", 19.0}}};
// STEP_HEIGHT of a unit; "in" -> 7.5, any other unit -> 19.0.
double step_height(std::string_view unit);

// How-to text of each plyometric drill, in PLYOS order.
extern const std::array<std::pair<std::string_view, std::string_view>, 9> PLYO_GUIDE;
// PLYO_GUIDE's text for a drill; empty for a name without one.
std::string_view plyo_guide(std::string_view drill);

struct JumpTarget {
  std::string level;
  std::string description;
  std::optional<double> target;  // in the unit of the height; absent when it needs a height
};

// Targets of a jump with standards, in level order; empty for any other exercise.
std::vector<JumpTarget> jump_targets(std::string_view exercise, std::optional<double> height = std::nullopt,
                                     std::string_view unit = "in");
// "Not tested", "Below beginner", "Enter your height" or a level name.
std::string jump_level(std::string_view exercise, std::optional<double> best,
                       std::optional<double> height = std::nullopt, std::string_view unit = "in");
// Box Jump targets with every absent target given as 0.0.
std::vector<JumpTarget> box_jump_targets(std::optional<double> height, std::string_view unit = "in");
std::string box_jump_level(std::optional<double> best, std::optional<double> height, std::string_view unit = "in");

}  // namespace vantorq
