/*
 * Builds the editable form of a planned session, turns it back into log entries, and names the
 * records those sets earn. workout_model looks up the session, prefills each exercise from the log
 * and lays saved sets over the plan; add_set and mark_all_done edit the resulting blocks;
 * session_sets reads the typed text into entries, and workout_prs compares done sets with the
 * others. Row fields stay text throughout, so a blank stands for zero or absent in both
 * directions. The programme is built once and shared by the lookups.
 */
#include "vantorq/workout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "vantorq/exercises.h"

namespace vantorq {

namespace {

// A typed reps count as a whole number: fraction dropped, absent counts as 0.
int whole_reps(std::string_view text) {
  // Blank, unreadable, zero or negative text counts as 0, "8.7" as 8 and "0.5" as 0.
  auto v = number(text);
  if (!v) return 0;
  double t = std::trunc(*v);
  // Capped before the cast, because converting a double outside the range of int is undefined.
  if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(t);
}

const std::vector<Session>& plan() {
  // Built on first use and kept until the program ends, so references handed out by session stay
  // valid.
  static const std::vector<Session> p = build_program();
  return p;
}

std::string category_of(std::string_view exercise) {
  // A custom exercise, unknown to the catalogue, has an empty category and so falls through to the
  // last rule of prefill_weight.
  const Exercise* e = CATALOG().find(exercise);
  return e ? e->category : std::string();
}

}  // namespace

double default_increment(std::string_view unit) {
  for (const auto& [u, inc] : DEFAULT_INCREMENT)
    if (u == unit) return inc;
  return 5.0;
}

std::optional<double> number(std::string_view text) { return parse_num(text); }

// Unusable values are replaced instead of reported: an unknown unit becomes "lb", an unreadable
// start the next Monday. The unit is settled before the increment, whose default depends on it.
// number refuses zero and negatives, so a typed increment is always positive, as the division in
// prefill_weight needs.
Settings Settings::from_values(const std::function<std::string(const std::string&, const std::string&)>& get) {
  Settings cfg;
  std::string unit = get("units", "lb");
  cfg.unit = (unit == "lb" || unit == "kg") ? unit : "lb";
  auto start = parse_date(get("start", ""));
  cfg.start = start ? *start : next_monday();
  auto inc = number(get("increment", ""));
  cfg.increment = inc ? *inc : default_increment(cfg.unit);
  cfg.height = number(get("height", ""));
  cfg.history_before = parse_date(get("history_before", ""));
  return cfg;
}

const Session& session(int week, int day) {
  for (const Session& s : plan())
    if (s.week == week && s.day_index == day) return s;
  throw std::out_of_range("no session for week " + std::to_string(week) + ", day " + std::to_string(day));
}

// Takes the first run of digits: "8-10" gives "8". Text with no digits gives an empty string, and
// workout_model then shows the original reps text in the target.
std::string default_reps(std::string_view reps) {
  if (reps == "Max") return "1";
  auto b = std::find_if(reps.begin(), reps.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto e = std::find_if(b, reps.end(), [](char c) { return !(c >= '0' && c <= '9'); });
  return std::string(b, e);
}

// Zero sets drops the "N x" part and a zero percent is hidden. Three sets of "5" at 75 give "3 x 5
// @ 75%".
std::string scheme(const Prescription& p) {
  std::string s = p.sets != 0 ? std::to_string(p.sets) + " x " + p.reps : p.reps;
  if (p.percent && *p.percent != 0) s += " @ " + fmt_num(*p.percent) + "%";
  return s;
}

namespace {

// expected_weight, with the sets the training maxes come from (training_max_sets) given.
std::pair<std::string, std::string> prefill_weight(const Prescription& p, const std::vector<LogEntry>& entries,
                                                   const std::vector<LogEntry>& tm_entries,
                                                   const Date& cycle_start_date, const std::string& reps,
                                                   const Settings& cfg) {
  const std::string hu = cfg.height_unit();
  const std::string category = category_of(p.exercise);

  if (category == "plyo") {
    // For these drills weight holds a height or distance. The full log is used here, not
    // tm_entries, so history_before has no effect; sets from the current cycle are left out unless
    // they are baseline.
    double best = 0;
    for (const LogEntry& e : entries)
      if (e.exercise == p.exercise && e.done && (e.kind == "baseline" || e.date < cycle_start_date))
        best = std::max(best, e.weight);
    if (p.exercise == "Box Jump") {
      double box = best > 0 ? best : step_height(hu);
      std::string goal;
      if (cfg.height && *cfg.height != 0) {
        goal = " - Elite!";
        // Takes the first listed target above the best, so the goal depends on the order of
        // box_jump_targets. If none is above it, the text set before the loop stands.
        for (const JumpTarget& t : box_jump_targets(cfg.height, hu))
          if (t.target && *t.target > best) {
            goal = " - next standard: " + t.level + " " + fmt_num(*t.target) + " " + hu;
            break;
          }
      }
      return {fmt_num(box), (best > 0 ? "best " + fmt_num(best) + " " + hu : std::string("start low")) + goal};
    }
    if (best > 0) return {fmt_num(best), "beat " + fmt_num(best) + " " + hu};
    return {"", "distance"};
  }

  if (category == "main" || category == "variation") {
    // Only baseline sets and sets from before the cycle count, so training logged during a cycle
    // does not shift its own loads.
    TrainingMax tm = training_max(tm_entries, p.exercise, cycle_start_date);
    if (!tm.value || *tm.value == 0) return {"", "enter a starting max"};
    std::string source = "TM " + fmt_whole(*tm.value) + (tm.is_estimate ? " (est.)" : "");
    if (p.is_loaded()) return {fmt_num(*p.weight(tm.value, cfg.increment)), source};
    // A rep-max test: the load that matches the training max for r reps (inverse Epley).
    long long r = 1;
    if (auto n = parse_int(reps); n && *n > 0) r = *n;
    // The reverse of estimate_1rm, with a single again used as it is. A training max of 200 for 5
    // reps gives 171.4; with an increment of 5 that is 34.3 steps, rounded to 34, so 170.
    double base = r > 1 ? *tm.value / (1.0 + static_cast<double>(r) / 30.0) : *tm.value;
    double w = round_half_even(base / cfg.increment) * cfg.increment;
    return {fmt_num(w), source + " - try to beat it"};
  }

  // Accessories and custom exercises: the latest done set with a weight.
  const LogEntry* last = nullptr;
  for (const LogEntry& e : entries) {
    if (e.exercise != p.exercise || !e.done || !(e.weight > 0)) continue;
    // On the same date the higher id wins, with a missing id counted as 0. If both are equal, the
    // one met first stays.
    if (!last || e.date > last->date || (e.date == last->date && e.id.value_or(0) > last->id.value_or(0))) last = &e;
  }
  if (!last) return {"", "pick a weight"};
  return {fmt_num(last->weight), "last time " + fmt_num(last->weight) + " x " + std::to_string(last->reps)};
}

}  // namespace

std::pair<std::string, std::string> expected_weight(const Prescription& p, const std::vector<LogEntry>& entries,
                                                    const Date& cycle_start_date, const std::string& reps,
                                                    const Settings& cfg) {
  // Filters the log on each call; workout_model does it once and passes the result for all its
  // exercises.
  return prefill_weight(p, entries, training_max_sets(entries, cfg.history_before), cycle_start_date, reps, cfg);
}

std::vector<WorkoutBlock> workout_model(const std::vector<LogEntry>& entries, int week, int day, const Settings& cfg,
                                        bool use_saved) {
  const Session& s = session(week, day);
  const Date cs = cycle_start(cfg.start, s.cycle);

  // The session's saved sets, in store order like the store's own listing of them.
  std::map<std::string, std::vector<LogEntry>, std::less<>> saved;
  // With use_saved off the map stays empty and each row comes from the plan.
  if (use_saved)
    for (const LogEntry& e : entries)
      if (e.week == week && e.day == day) saved[e.exercise].push_back(e);
  // Entries without a set number count as 0 and come first; the stable sort keeps log order among
  // equals.
  for (auto& [name, group] : saved)
    std::stable_sort(group.begin(), group.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.set_no.value_or(0) < b.set_no.value_or(0); });

  // Older history the lifter keeps out of the training maxes.
  std::vector<LogEntry> trimmed;
  if (cfg.history_before) trimmed = training_max_sets(entries, cfg.history_before);
  // A reference, so the log is not copied when there is no cut-off date; `trimmed` is declared
  // outside the condition to live as long as it.
  const std::vector<LogEntry>& tm_entries = cfg.history_before ? trimmed : entries;

  std::vector<WorkoutBlock> blocks;
  for (const Prescription& p : s.exercises) {
    WorkoutBlock b;
    b.p = p;
    const std::string reps = default_reps(p.reps);
    auto [weight, source] = prefill_weight(p, entries, tm_entries, cs, reps, cfg);
    b.source = source;
    // At least one row, even when the prescription gives zero sets.
    b.planned = std::max(1, p.sets);
    static const std::vector<LogEntry> none;
    auto it = saved.find(p.exercise);
    const std::vector<LogEntry>& group = it == saved.end() ? none : it->second;
    // Neither plan nor saved work is cut short. With 3 planned and 5 saved there are 5 rows, the
    // last two marked as extra; with 3 planned and 2 saved, the third is prefilled.
    const std::size_t n = std::max(static_cast<std::size_t>(b.planned), group.size());
    for (std::size_t k = 0; k < n; ++k) {
      SetRow row;
      row.target = static_cast<int>(k) < b.planned
                       ? (weight.empty() ? "-" : weight) + " x " + (reps.empty() ? p.reps : reps)
                       : "extra set";
      if (k < group.size()) {
        const LogEntry& e = group[k];
        // Zeros are shown as blanks, and session_sets reads blanks back as zero.
        row.weight = e.weight == 0 ? "" : fmt_num(e.weight);
        row.reps = e.reps == 0 ? "" : std::to_string(e.reps);
        row.rpe = (e.rpe && *e.rpe != 0) ? fmt_num(*e.rpe) : "";
        row.done = e.done;
      } else {
        row.weight = weight;
        row.reps = reps;
      }
      b.rows.push_back(std::move(row));
    }
    // session_sets writes the block's note to each of its sets, so the first saved set is enough
    // to restore it.
    b.note = group.empty() ? "" : group.front().note;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

void add_set(std::vector<WorkoutBlock>& blocks, std::size_t index) {
  // at throws std::out_of_range for a bad index.
  WorkoutBlock& b = blocks.at(index);
  SetRow row;
  // Weight and reps carry over from the last row, while effort and the done mark start afresh.
  if (!b.rows.empty()) row = b.rows.back();
  row.target = "extra set";
  row.rpe.clear();
  row.done = false;
  b.rows.push_back(std::move(row));
}

void mark_all_done(std::vector<WorkoutBlock>& blocks) {
  for (WorkoutBlock& b : blocks)
    for (SetRow& row : b.rows)
      if (!row.reps.empty()) row.done = true;
}

SessionSets session_sets(const std::vector<WorkoutBlock>& blocks, int week, int day, const Settings& cfg) {
  const Date date = session(week, day).date(cfg.start);
  SessionSets result;

  for (const WorkoutBlock& b : blocks) {
    const std::string kind = (b.p.kind == "test" || b.p.reps == "Max") ? "test" : "training";
    int k = 0;
    for (const SetRow& row : b.rows) {
      ++k;
      const int reps = whole_reps(row.reps);
      // A ticked row needs at least one whole rep. Otherwise it is still returned, but as not
      // done, and its exercise and set number go into problems.
      const bool done = row.done && reps >= 1;
      if (row.done && !done) result.problems.push_back(b.p.exercise + " set " + std::to_string(k));
      LogEntry e;
      e.date = date;
      e.exercise = b.p.exercise;
      e.weight = number(row.weight).value_or(0.0);
      e.reps = reps;
      e.kind = kind;
      e.note = b.note;
      // Numbered by position, counting undone rows too, so workout_model can restore the same
      // order.
      e.set_no = k;
      e.rpe = number(row.rpe);
      e.done = done;
      result.entries.push_back(std::move(e));
    }
  }
  return result;
}

// Keeps the highest value for each exercise and record type, so two sets that both beat an old
// mark give one line. The done sets are not compared with each other in new_prs, only through this
// merging. Each needs at least 1 rep, or new_prs throws.
std::vector<std::string> workout_prs(const std::vector<LogEntry>& others, const std::vector<LogEntry>& done_sets) {
  struct Best {
    std::string exercise, type, value;
    double number;
  };
  std::vector<Best> best;  // in order of first appearance
  for (const LogEntry& set : done_sets) {
    // Against the other sessions only: new_prs leaves the set itself out.
    std::vector<std::string> records = new_prs(others, set);
    // Estimated maxes mean nothing for a height or distance. Only the text starting with "1RM" is
    // kept, which means the mark beat all others, and it is reworded as "Best".
    if (category_of(set.exercise) == "plyo") {
      std::vector<std::string> kept;
      for (const std::string& r : records)
        if (r.rfind("1RM", 0) == 0) kept.push_back("Best " + fmt_num(set.weight));
      records = std::move(kept);
    }
    for (const std::string& r : records) {
      // The value follows the last space: "Estimated 1RM 117" splits into "Estimated 1RM" and
      // "117".
      auto cut = r.rfind(' ');
      std::string type = r.substr(0, cut), value = r.substr(cut + 1);
      // Compared as a number, because as text "95" would rank above "100".
      double v = parse_real(value).value_or(0);
      auto it = std::find_if(best.begin(), best.end(),
                             [&](const Best& b) { return b.exercise == set.exercise && b.type == type; });
      if (it == best.end()) best.push_back({set.exercise, type, value, v});
      else if (v > it->number) it->value = value, it->number = v;
    }
  }
  std::vector<std::string> out;
  for (const Best& b : best) out.push_back(b.exercise + ": " + b.type + " " + b.value);
  return out;
}

std::pair<int, int> day_progress(const std::vector<LogEntry>& entries, int week, int day) {
  int planned = 0;
  // Uses the same minimum of one set as workout_model. Done extra sets are counted below, so done
  // can exceed planned.
  for (const Prescription& p : session(week, day).exercises) planned += std::max(1, p.sets);
  int done = 0;
  for (const LogEntry& e : entries) done += e.week == week && e.day == day && e.done ? 1 : 0;
  return {done, planned};
}

}  // namespace vantorq
