/*
 * Turns a log of sets into strength figures: rep maxes, best estimates, training maxes, histories
 * and new records. Most metrics come in two forms, one scanning the log and one asking a
 * LiftIndex; both reduce the log to LiftSet values and hand them to a shared helper, so the two
 * agree. LiftSet points back at its LogEntry, so the log must stay alive and unmoved while such
 * sets are in use; results are returned as copies. Ties are settled by strict comparisons, which
 * makes the order of the log matter.
 */
#include "vantorq/tracking.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "vantorq/exercises.h"

namespace vantorq {

namespace {

// The bounds on weight and reps also keep estimate_1rm from throwing for a set that passes.
bool qualifies(const LogEntry& e) { return e.weight > 0 && e.reps > 0 && e.done; }

// The name is tested first: it sits next to weight and reps at the front of
// the record, so most sets are rejected without touching the rest of it.
bool qualifies(const LogEntry& e, std::string_view exercise) { return e.exercise == exercise && qualifies(e); }

// Stores the address of `e`, so pass an element of a lasting container, never a temporary. The
// estimate is worked out once here and then reused.
LiftSet lift_set(const LogEntry& e) { return {e.date, e.weight, e.e1rm(), e.reps, e.kind == "baseline", &e}; }

// Qualifying sets of an exercise, in the given order.
std::vector<LiftSet> qualifying(const std::vector<LogEntry>& entries, std::string_view exercise) {
  std::vector<LiftSet> out;
  for (const LogEntry& e : entries)
    if (qualifies(e, exercise)) out.push_back(lift_set(e));
  return out;
}

std::map<int, LogEntry> rep_maxes_of(std::span<const LiftSet> sets) {
  // One slot for each entry of REP_MAX_COUNTS. A set counts for each N up to its reps: 7 reps
  // competes for 1 to 6 but not 8. The inner loop stops at the first N above the reps, so
  // REP_MAX_COUNTS must stay in ascending order.
  std::array<const LiftSet*, REP_MAX_COUNTS.size()> best{};
  for (const LiftSet& s : sets) {
    for (std::size_t i = 0; i < REP_MAX_COUNTS.size() && REP_MAX_COUNTS[i] <= s.reps; ++i) {
      const LiftSet* b = best[i];
      // Heavier wins; at equal weight the earlier date; at equal date the first given.
      if (!b || s.weight > b->weight || (s.weight == b->weight && s.date < b->date)) best[i] = &s;
    }
  }
  std::map<int, LogEntry> out;
  // Slots no set reached are left out of the map, so callers must not expect every N as a key.
  for (std::size_t i = 0; i < REP_MAX_COUNTS.size(); ++i)
    if (best[i]) out.emplace(REP_MAX_COUNTS[i], *best[i]->entry);
  return out;
}

// With `before`, only baseline sets and sets dated strictly before it count.
const LiftSet* best_of(std::span<const LiftSet> sets, std::optional<Date> before) {
  const LiftSet* best = nullptr;
  for (const LiftSet& s : sets) {
    if (before && !(s.baseline || s.date < *before)) continue;
    // Strictly greater, so the first of several equal estimates is kept.
    if (!best || s.estimate > best->estimate) best = &s;
  }
  return best;
}

// `sets_of` maps an exercise name to its qualifying sets.
template <typename SetsOf>
TrainingMax training_max_of(SetsOf&& sets_of, std::string_view exercise, std::optional<Date> cycle_start) {
  // The exercise's own sets win over the parent lift, however low they are. Only without them is
  // the parent's best scaled: a parent estimate of 200 with a ratio of 0.8 gives 160, marked as an
  // estimate. With neither, the value is absent rather than zero.
  if (const LiftSet* own = best_of(sets_of(exercise), cycle_start)) return {own->estimate, false};
  const Exercise* ex = CATALOG().find(exercise);
  if (ex && ex->parent && ex->ratio) {
    if (const LiftSet* parent = best_of(sets_of(*ex->parent), cycle_start))
      return {parent->estimate * *ex->ratio, true};
  }
  return {std::nullopt, false};
}

// Takes its own copy because it sorts. The best so far never falls, and several sets on one date
// share a single point: estimates of 100 and 110 on one day, then 105 on the next, give 110 and
// 110.
std::vector<std::pair<Date, double>> history_of(std::vector<LiftSet> sets) {
  std::stable_sort(sets.begin(), sets.end(), [](const LiftSet& a, const LiftSet& b) { return a.date < b.date; });
  std::vector<std::pair<Date, double>> out;
  double running = 0;
  for (const LiftSet& s : sets) {
    running = std::max(running, s.estimate);
    if (!out.empty() && out.back().first == s.date) out.back().second = running;
    else out.emplace_back(s.date, running);
  }
  return out;
}

}  // namespace

// Written line by line into the workbook: headings are the title, "For every
// method" and the lines ending in ")"; no other line may end in ")".
const std::string_view BODYFAT_GUIDE =
    "How to measure body fat once a month\n"
    "\n"
    "Pick one method and use it for every reading. Methods disagree with one another\n"
    "by several percent, so only the trend measured by the same method means much.\n"
    "\n"
    "Bod Pod (air displacement)\n"
    "  - At university exercise-science labs, sports-medicine clinics, larger gyms: $25-$60.\n"
    "  - Wear tight minimal clothing and a swim cap, eat nothing for 2-3 h, skip\n"
    "    exercise that day and empty your bladder first.\n"
    "\n"
    "InBody (bioelectrical impedance scale)\n"
    "  - Found at gyms, chiropractors, physical therapists and nutrition clinics;\n"
    "    free to about $30.\n"
    "  - The reading depends strongly on hydration: measure on waking, before food,\n"
    "    big drinks, caffeine or training, with an empty bladder, no lotion and bare\n"
    "    feet on clean electrodes.\n"
    "\n"
    "Hydrostatic / underwater weighing (\"dunk tank\", \"float tank\")\n"
    "  - Offered by university labs, sports-performance centres and mobile trucks\n"
    "    that visit gyms; about $40-$75.\n"
    "  - Eat nothing for 3-4 h and do not train that day. Practise a slow, complete\n"
    "    exhale: the test is taken after a full exhale under water, usually three times.\n"
    "\n"
    "For every method\n"
    "  - Keep the method, place, time of day and pre-test routine the same each month.\n"
    "  - Prefer a deload week to the day after a hard session.\n"
    "  - Record the date, the body-fat percent, the method and the weight that the\n"
    "    test measured.\n";

// A single is its own maximum, so it skips the formula, which would turn 100 x 1 into 103.3. For
// more reps, 100 x 6 gives 100 * 1.2 = 120.
double estimate_1rm(double weight, int reps) {
  if (weight < 0 || reps < 1) throw std::invalid_argument("weight must be >= 0 and reps >= 1");
  if (reps == 1) return weight;
  return weight * (1.0 + reps / 30.0);
}

double LogEntry::e1rm() const { return estimate_1rm(weight, reps); }

// A weight of 200 at 15 percent gives 170.0.
std::optional<double> BodyFat::lean_mass() const {
  if (!weight) return std::nullopt;
  return round1(*weight * (1 - percent / 100));
}

LiftIndex::LiftIndex(const std::vector<LogEntry>& entries) {
  // A session logs the sets of one exercise in a row: reuse the last group
  // while the name repeats instead of hashing it again.
  std::vector<LiftSet>* group = nullptr;
  const std::string* name = nullptr;
  for (const LogEntry& e : entries) {
    if (!qualifies(e)) continue;
    // `group` and `name` point into the map. They survive later insertions because unordered_map
    // keeps its elements in place even when it rehashes.
    if (!name || *name != e.exercise) {
      auto it = groups_.find(e.exercise);
      if (it == groups_.end()) it = groups_.emplace(e.exercise, std::vector<LiftSet>{}).first;
      group = &it->second;
      name = &it->first;
    }
    group->push_back(lift_set(e));
  }
}

// An unknown exercise gives an empty span, not an error. The span is a view into the index and
// must not outlive it. NameHash and equal_to<> allow the lookup without building a std::string.
std::span<const LiftSet> LiftIndex::sets(std::string_view exercise) const {
  auto it = groups_.find(exercise);
  if (it == groups_.end()) return {};
  return it->second;
}

std::map<int, LogEntry> rep_maxes(const std::vector<LogEntry>& entries, std::string_view exercise) {
  return rep_maxes_of(qualifying(entries, exercise));
}

std::map<int, LogEntry> rep_maxes(const LiftIndex& index, std::string_view exercise) {
  return rep_maxes_of(index.sets(exercise));
}

std::optional<LogEntry> best_e1rm(const std::vector<LogEntry>& entries, std::string_view exercise,
                                  std::optional<Date> before) {
  const LogEntry* best = nullptr;
  double best_est = 0;
  // Same choice as best_of, made directly on the log so that no list of sets is built: the date
  // limit spares baseline sets, and the first of equal estimates stays.
  for (const LogEntry& e : entries) {
    if (!qualifies(e, exercise)) continue;
    if (before && !(e.kind == "baseline" || e.date < *before)) continue;
    double est = e.e1rm();
    if (!best || est > best_est) {
      best = &e;
      best_est = est;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<LogEntry> best_e1rm(const LiftIndex& index, std::string_view exercise, std::optional<Date> before) {
  if (const LiftSet* best = best_of(index.sets(exercise), before)) return *best->entry;
  return std::nullopt;
}

TrainingMax training_max(const std::vector<LogEntry>& entries, std::string_view exercise,
                         std::optional<Date> cycle_start) {
  // The lambda owns the list its span refers to, and each call replaces it. That works because
  // training_max_of is done with the exercise's own sets before it asks for the parent's.
  auto sets_of = [&entries, held = std::vector<LiftSet>{}](std::string_view name) mutable {
    held = qualifying(entries, name);
    return std::span<const LiftSet>(held);
  };
  return training_max_of(sets_of, exercise, cycle_start);
}

TrainingMax training_max(const LiftIndex& index, std::string_view exercise, std::optional<Date> cycle_start) {
  return training_max_of([&index](std::string_view name) { return index.sets(name); }, exercise, cycle_start);
}

// Log order is kept, so ties between equal estimates fall the same way as on the full log.
std::vector<LogEntry> training_max_sets(const std::vector<LogEntry>& entries, std::optional<Date> history_before) {
  if (!history_before) return entries;
  std::vector<LogEntry> out;
  out.reserve(entries.size());
  for (const LogEntry& e : entries)
    if (e.kind == "baseline" || !(e.date < *history_before)) out.push_back(e);
  return out;
}

std::vector<std::string> listed_exercises(const std::vector<LogEntry>& entries) {
  std::set<std::string, std::less<>> logged;
  for (const LogEntry& e : entries) logged.insert(e.exercise);
  std::vector<std::string> names;
  // Main lifts are listed even when never logged; other catalogue exercises need at least one
  // entry, which may be an undone set.
  for (const Exercise& e : CATALOG())
    if (e.category == "main" || logged.count(e.name)) names.push_back(e.name);
  for (const std::string& name : logged)  // std::set keeps them sorted as text
    if (!CATALOG().contains(name)) names.push_back(name);
  return names;
}

// The entry's own done flag is not tested, and reps below 1 or a negative weight make e1rm throw.
// Example: 100 x 5 against an earlier 100 x 3 gives "Estimated 1RM 117" (116.7 against 110), then
// "4RM 100" and "5RM 100"; 1 to 3 are only equalled and earn nothing.
std::vector<std::string> new_prs(const std::vector<LogEntry>& entries, const LogEntry& entry) {
  std::vector<const LogEntry*> others;
  for (const LogEntry& e : entries) {
    // The entry may be an element of the log or a copy of a stored row, so it is recognised by
    // address here and by id below. Otherwise it would compete with itself and never set a record.
    if (&e == &entry || !qualifies(e, entry.exercise)) continue;
    if (entry.id && e.id == entry.id) continue;
    others.push_back(&e);
  }
  std::vector<std::string> out;
  double best_est = 0;
  for (const LogEntry* e : others) best_est = std::max(best_est, e->e1rm());
  double est = entry.e1rm();
  if (est > best_est) out.push_back("Estimated 1RM " + fmt_whole(est));
  for (int n : REP_MAX_COUNTS) {
    if (n > entry.reps) break;
    // Starting from zero means a first set with a positive weight earns a record for each N it
    // reaches.
    double heaviest = 0;
    for (const LogEntry* e : others)
      if (e->reps >= n) heaviest = std::max(heaviest, e->weight);
    if (entry.weight > heaviest) out.push_back(std::to_string(n) + "RM " + fmt_num(entry.weight));
  }
  return out;
}

std::vector<std::pair<Date, double>> e1rm_history(const std::vector<LogEntry>& entries, std::string_view exercise) {
  return history_of(qualifying(entries, exercise));
}

std::vector<std::pair<Date, double>> e1rm_history(const LiftIndex& index, std::string_view exercise) {
  auto sets = index.sets(exercise);
  // Copies the group, so sorting in history_of cannot disturb the order inside the index.
  return history_of({sets.begin(), sets.end()});
}

}  // namespace vantorq
