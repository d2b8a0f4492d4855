#pragma once
// What the lifter did (logged sets, bodyweights, body-fat readings) and the
// strength metrics derived from logged sets. All functions are pure.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantorq/util.h"

namespace vantorq {

struct LogEntry {
  Date date{};
  std::string exercise;
  double weight = 0;  // load; for a plyometric drill the height or distance
  int reps = 0;
  std::string kind = "training";  // "training", "test" or "baseline"
  std::string note;
  std::optional<long long> id;  // store row identity
  std::optional<int> week;      // programme week of a planned session
  std::optional<int> day;       // day index of that session
  std::optional<int> set_no;    // 1-based set number within its exercise in that session
  std::optional<double> rpe;
  bool done = true;

  // Epley estimate of this set (throws like estimate_1rm).
  double e1rm() const;
};

struct BodyWeight {
  int week = 0;
  Date date{};
  double weight = 0;
};

struct BodyFat {
  int month = 0;
  Date date{};
  double percent = 0;
  std::string method;
  std::optional<double> weight;

  // weight x (1 - percent / 100) to one decimal; absent without a weight.
  std::optional<double> lean_mass() const;
};

inline constexpr std::array<int, 9> REP_MAX_COUNTS{1, 2, 3, 4, 5, 6, 8, 10, 12};
inline constexpr std::array<std::string_view, 6> BODYFAT_METHODS{"Bod Pod", "InBody",   "Hydrostatic (dunk tank)",
                                                                 "DEXA",    "Calipers", "Other"};
// Help text on measuring body fat, one line per line, ending with a line break.
extern const std::string_view BODYFAT_GUIDE;

// Epley; throws std::invalid_argument "weight must be >= 0 and reps >= 1".
double estimate_1rm(double weight, int reps);

// The facts of one qualifying set (done, weight > 0, reps > 0) the metrics read,
// packed small so a scan over thousands of them stays in cache.
struct LiftSet {
  Date date{};
  double weight = 0;
  double estimate = 0;  // Epley estimate
  int reps = 0;
  bool baseline = false;
  const LogEntry* entry = nullptr;  // the set itself
};

// The qualifying sets of a log grouped by exercise, each group in log order,
// built in one pass. A refresh builds one and asks it for every exercise
// instead of scanning the whole log once per exercise and metric. It points
// into `entries`, which must outlive it unchanged.
class LiftIndex {
 public:
  explicit LiftIndex(const std::vector<LogEntry>& entries);
  std::span<const LiftSet> sets(std::string_view exercise) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<LiftSet>, NameHash, std::equal_to<>> groups_;
};

// N -> the set holding the N-rep max, for the N that some qualifying set reaches.
std::map<int, LogEntry> rep_maxes(const std::vector<LogEntry>& entries, std::string_view exercise);
std::map<int, LogEntry> rep_maxes(const LiftIndex& index, std::string_view exercise);

// The qualifying set with the greatest estimate; with `before`, only baseline
// sets and sets dated strictly before it.
std::optional<LogEntry> best_e1rm(const std::vector<LogEntry>& entries, std::string_view exercise,
                                  std::optional<Date> before = std::nullopt);
std::optional<LogEntry> best_e1rm(const LiftIndex& index, std::string_view exercise,
                                  std::optional<Date> before = std::nullopt);

struct TrainingMax {
  std::optional<double> value;
  bool is_estimate = false;  // true when derived from the parent lift
  bool operator==(const TrainingMax&) const = default;
};
TrainingMax training_max(const std::vector<LogEntry>& entries, std::string_view exercise,
                         std::optional<Date> cycle_start = std::nullopt);
TrainingMax training_max(const LiftIndex& index, std::string_view exercise,
                         std::optional<Date> cycle_start = std::nullopt);

// The sets a training max is computed from when the lifter keeps older
// history out of it ("history only" before `history_before`): every set on
// or after that date, and the starting maxes (baseline sets) of any date.
// Without a date, all of them. History and records still use every set.
std::vector<LogEntry> training_max_sets(const std::vector<LogEntry>& entries, std::optional<Date> history_before);

// Every main lift and every logged exercise: catalogue exercises in catalogue
// order, then the custom names sorted as text.
std::vector<std::string> listed_exercises(const std::vector<LogEntry>& entries);

// Record texts earned by `entry` against the other qualifying sets of its exercise.
std::vector<std::string> new_prs(const std::vector<LogEntry>& entries, const LogEntry& entry);

// One (date, running best estimate) per date on which the exercise was done.
std::vector<std::pair<Date, double>> e1rm_history(const std::vector<LogEntry>& entries, std::string_view exercise);
std::vector<std::pair<Date, double>> e1rm_history(const LiftIndex& index, std::string_view exercise);

}  // namespace vantorq
