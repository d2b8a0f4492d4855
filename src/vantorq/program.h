#pragma once
// The year plan: weeks 0 to 52, three days a week, as pure data.
//
// Edition-dependent tables (DAYS, TESTED) are functions that build their table
// once, on first use, from edition(); the returned references are immutable.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorq/util.h"

namespace vantorq {

inline constexpr int WEEKS = 52;        // last programme week (weeks run 0 to 52)
inline constexpr int CYCLE_WEEKS = 12;  // weeks per cycle
inline constexpr int CYCLES = 4;        // training cycles; cycle 5 is the transition
inline constexpr std::array<int, 3> DAY_OFFSETS{0, 2, 4};
inline constexpr int MONTH_WEEKS = 4;
inline constexpr int MONTHS = 13;
// Deload weeks of a cycle and their percentage.
inline constexpr std::array<std::pair<int, double>, 2> DELOAD{{{4, 60.0}, {8, 65.0}}};
inline constexpr int TAPER_WEEK = 11;
inline constexpr int TEST_WEEK = 12;
// The jump tested on day index 0, 1, 2 of the baseline and test weeks.
inline constexpr std::array<std::string_view, 3> TEST_PLYO{"Box Jump", "Broad Jump", "Vertical Jump"};

inline constexpr std::string_view ACCESSORY_NOTE =
    "Leave 1-2 reps in the tank; add weight when you hit the top of the range";
inline constexpr std::string_view TEST_NOTE =
    "Work up in small jumps to a new max (1RM, or a 3RM/5RM if you prefer). Log it - it sets next cycle's weights";
inline constexpr std::string_view SHOULDER_TIP =
    "SHOULDER TIP - for you malchiki with no shoulder development: 100 reps each of front raises, lateral "
    "(medial) raises and rear delt raises EVERY night before bed with 5 lb (2.5 kg) dumbbells. Go buy a pair and "
    "keep them by your nightstand.";

struct Block {
  std::string name;                                      // phase name
  std::vector<int> weeks;                                // weeks of the cycle covered, in order
  std::map<std::string, std::vector<double>> intensity;  // day type -> percent per week of `weeks`
  std::string rep_bias;                                  // "high" or "mid"
  int accessory_sets;
  std::pair<int, int> plyo;  // sets, reps
};
const std::vector<Block>& BLOCKS();

// Slot -> rotation key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> SLOTS{{
    {"@squat", "Squat"},
    {"@bench", "Bench Press"},
    {"@deadlift", "Deadlift"},
    {"@olympic", "Olympic"},
    {"@plyo", "Plyo"},
}};

struct LiftEntry {
  std::string exercise;  // a name or a slot
  std::string day_type;  // "heavy", "medium" or "light"
};
struct AccessoryEntry {
  std::string exercise;
  std::string reps;  // rep range text, e.g. "8-10", "30-60s"
};
struct DayTemplate {
  std::string name;
  std::vector<std::string> plyos;  // names or slots
  std::vector<LiftEntry> lifts;
  std::vector<AccessoryEntry> accessories;
};
// The edition's three day templates.
const std::vector<DayTemplate>& DAYS();
// The main lifts maxed out on day index 0, 1, 2 of a test week.
const std::array<std::vector<std::string>, 3>& TESTED();

struct Prescription {
  std::string exercise;
  int sets = 1;
  std::string reps;               // "6", "8-10", "30-60s", "5RM", "Max", ...
  std::optional<double> percent;  // present exactly for loaded prescriptions
  std::string note;
  std::string kind = "main";  // "main", "variation", "accessory", "plyo" or "test"

  bool is_loaded() const { return percent.has_value(); }
  // Target weight: absent when not loaded or the training max is absent or zero.
  std::optional<double> weight(std::optional<double> training_max, double increment) const;
};

struct Session {
  int week = 0;
  int cycle = 0;
  std::string phase;  // "Baseline", "Accumulation", "Transmutation", "Realization",
                      // "Deload", "Taper", "Test" or "Transition"
  int day_index = 0;
  std::string day;
  std::vector<Prescription> exercises;

  // start + (week - 1) weeks + DAY_OFFSETS[day_index] days.
  Date date(const Date& start) const;
};

// Sets and reps of a loaded prescription in a training block, from Prilepin's
// chart: the zone of the percentage, the block's rep bias ("high" or "mid"),
// whether the exercise is Olympic or a pull, and the day type.
std::pair<int, int> sets_reps(double percent, std::string_view rep_bias, std::string_view exercise,
                              std::string_view day_type);

// All 159 sessions, by week (0 to 52) and day index.
std::vector<Session> build_program();
// The three sessions of one week (0 to 52).
std::vector<Session> week_sessions(int week);

int cycle_of(int week);
Date cycle_start(const Date& start, int cycle);
// Member of rotation list `lift` in use for a cycle and a block index 0..2.
std::string variation(std::string_view lift, int cycle, int block);
bool is_olympic(std::string_view exercise);

std::string week_label(int week);
// The same label from a session of that week (its week and phase), for a
// caller that holds the plan already.
std::string week_label(const Session& session);
int month_of(int week);
std::vector<int> month_weeks(int month);
std::string month_label(int month);
int bodyfat_week(int month);

// First Monday strictly after today; clock().today() when no date is passed.
Date next_monday(std::optional<Date> today = std::nullopt);

}  // namespace vantorq
