#pragma once
// The editable form of one planned session: pre-filled blocks and set rows,
// the editing operations a front end binds to buttons, saving with records and
// problems, and day progress. No toolkit code; the only shared data is the
// plan, built once on first use and read-only afterwards. The functions taking
// a Store read or write it and hand the values to the computation; they live
// in workout_store.cpp (library vantorq_workout_store), the rest in
// workout.cpp, which knows nothing of the store.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorq/program.h"
#include "vantorq/tracking.h"
#include "vantorq/util.h"

namespace vantorq {

class Store;

// Plate increment used when the lifter has not set one.
inline constexpr std::array<std::pair<std::string_view, double>, 2> DEFAULT_INCREMENT{{{"lb", 5.0}, {"kg", 2.5}}};
// DEFAULT_INCREMENT of a unit; 5.0 for a unit it lacks.
double default_increment(std::string_view unit);

struct Settings {
  Date start{};
  std::string unit = "lb";
  double increment = 5.0;  // always positive
  std::optional<double> height;
  // Sets dated before this count for history and records, not for training
  // maxes (the synced setting "history_before"; none: every set counts).
  std::optional<Date> history_before;

  // "cm" for "kg", otherwise "in".
  std::string height_unit() const { return unit == "kg" ? "cm" : "in"; }

  // Reads "units", "start", "increment", "height" and "history_before". A stored unit other than
  // "lb" or "kg" is read as "lb"; a missing or unparsable start gives the next Monday.
  static Settings from_store(const Store& store);
  // The same over any source of setting texts: `get(key, fallback)`.
  static Settings from_values(const std::function<std::string(const std::string&, const std::string&)>& get);
};

// One row of a block, as a front end binds it to entry fields and a check box.
struct SetRow {
  std::string target;  // "185 x 6"; "extra set" beyond the planned sets
  std::string weight;
  std::string reps;
  std::string rpe;
  bool done = false;
  bool operator==(const SetRow&) const = default;
};

// One prescription of the session being edited.
struct WorkoutBlock {
  Prescription p;
  std::vector<SetRow> rows;
  std::string source;  // where the pre-filled weight comes from
  int planned = 1;     // planned sets, at least 1
  std::string note;    // the lifter's note on this exercise in this session
};

// Positive finite number typed by the lifter, else absent.
std::optional<double> number(std::string_view text);

// The plan's session of a week (0 to 52) and day index (0 to 2); throws
// std::out_of_range for any other pair.
const Session& session(int week, int day);

// "{sets} x {reps}" (the reps text alone when sets is 0), then " @ {percent}%"
// for a non-zero percentage: "3 x 6 @ 72.5%".
std::string scheme(const Prescription& p);

// Reps pre-filled for a reps text: "Max" -> "1", else its first run of digits, else "".
std::string default_reps(std::string_view reps);

// (pre-filled weight, source text) of one prescription.
std::pair<std::string, std::string> expected_weight(const Prescription& p, const std::vector<LogEntry>& entries,
                                                    const Date& cycle_start_date, const std::string& reps,
                                                    const Settings& cfg);

// The session's blocks, pre-filled from every logged set and, with use_saved,
// overlaid by the sets already saved for the session.
std::vector<WorkoutBlock> workout_model(const Store& store, int week, int day, const Settings& cfg,
                                        bool use_saved = true);
// The same over sets already read: `entries` is every logged set in store order.
std::vector<WorkoutBlock> workout_model(const std::vector<LogEntry>& entries, int week, int day, const Settings& cfg,
                                        bool use_saved = true);

// Appends a copy of the block's last row as an extra set (rpe cleared, not done).
void add_set(std::vector<WorkoutBlock>& blocks, std::size_t index);
// Ticks every row that has reps.
void mark_all_done(std::vector<WorkoutBlock>& blocks);

// The sets a session's rows stand for (dated by the plan, set numbers from 1
// in each block) and the ticked rows without reps ("{exercise} set {k}"): what
// saving the session writes, before anything is written.
struct SessionSets {
  std::vector<LogEntry> entries;
  std::vector<std::string> problems;
};
SessionSets session_sets(const std::vector<WorkoutBlock>& blocks, int week, int day, const Settings& cfg);

struct SaveResult {
  std::vector<LogEntry> saved;        // the stored sets, with ids, in row order
  std::vector<std::string> prs;       // "{exercise}: {type} {value}"
  std::vector<std::string> problems;  // "{exercise} set {k}" for ticked rows without reps
};
SaveResult save_workout(Store& store, int week, int day, const std::vector<WorkoutBlock>& blocks, const Settings& cfg);

// Records of `done_sets`, each compared with `others` only.
std::vector<std::string> workout_prs(const std::vector<LogEntry>& others, const std::vector<LogEntry>& done_sets);

// (sets done, sets planned) of a session.
std::pair<int, int> day_progress(const Store& store, int week, int day);
// The same over every logged set, already read.
std::pair<int, int> day_progress(const std::vector<LogEntry>& entries, int week, int day);

}  // namespace vantorq
