// `session`, `add`, `baseline` and `stats`: a planned session, free sets,
// starting maxes and the record table, over the store.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/cli.h"
#include "cli/output.h"
#include "vantorq/exercises.h"
#include "vantorq/storage.h"
#include "vantorq/tracking.h"
#include "vantorq/workout.h"

namespace vantorq::cli {
namespace {

using json = nlohmann::ordered_json;

// Plans sessions, logs sets and reports records from the command line. Each command checks its
// arguments first and opens the store only when they pass. The two reading commands build one JSON
// document and print it at the end, with null where a value is absent; the two writing commands
// fill a LogEntry and hand it to the store. Programme dates are counted from the start date in the
// stored settings.
json opt(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

int run_session(Context& ctx) {
  std::optional<long long> week, day;
  if (ctx.args.size() == 2) week = parse_int(ctx.args[0]), day = parse_int(ctx.args[1]);
  // With any argument count but two, both values stay empty and land here too. The range is
  // checked on the long long values, before they are narrowed to int below.
  if (!week || !day || *week < 0 || *week > WEEKS || *day < 0 || *day > 2) {
    ctx.err << "usage: vantorq-cli session WEEK DAY (WEEK 0-52, DAY 0-2)\n";
    return 2;
  }
  Store store(store_path(ctx));
  Settings cfg = Settings::from_store(store);
  const int w = static_cast<int>(*week), d = static_cast<int>(*day);
  const Session& s = session(w, d);
  json blocks = json::array();
  for (const WorkoutBlock& b : workout_model(store, w, d, cfg)) {
    json rows = json::array();
    for (const SetRow& r : b.rows)
      rows.push_back({{"target", r.target}, {"weight", r.weight}, {"reps", r.reps}, {"rpe", r.rpe}, {"done", r.done}});
    blocks.push_back({{"exercise", b.p.exercise},
                      {"scheme", scheme(b.p)},
                      {"source", b.source},
                      {"planned", b.planned},
                      {"note", b.note},
                      {"rows", std::move(rows)}});
  }
  // The ordered JSON type keeps keys as inserted, so the output follows the order written here.
  json out = {{"week", w},
              {"day", d},
              {"date", iso_date(s.date(cfg.start))},
              {"day_name", s.day},
              {"blocks", std::move(blocks)}};
  ctx.out << out.dump(2) << "\n";
  return 0;
}

// Reps typed as a number, fraction dropped; 0 when absent.
int whole_reps(const std::string& text) {
  auto v = parse_num(text);
  // The cap comes before the cast because converting a double too large for int is undefined. So
  // "8.9" gives 8, "2e9" gives 1000000000 and unreadable text gives 0, which the callers refuse as
  // less than one rep.
  if (!v || *v >= 1e9) return v ? 1000000000 : 0;
  return static_cast<int>(*v);
}

int run_add(Context& ctx) {
  // Stands in for arguments that were not given, so a short command line goes through the same
  // parsing and fails the one check below instead of indexing past the end.
  const std::string& blank = "";
  const auto& a = ctx.args;
  auto date = parse_date(a.size() > 0 ? a[0] : blank);
  std::string exercise = trim(a.size() > 1 ? a[1] : blank);
  auto weight = parse_num(a.size() > 2 ? a[2] : blank);
  int reps = whole_reps(a.size() > 3 ? a[3] : blank);
  // Reps are tested after the fraction is dropped, so 0.5 becomes 0 and is refused, while 1.5 is
  // logged as 1.
  if (a.size() > 4 || !weight || !date || reps < 1 || exercise.empty()) {
    ctx.err << "Enter date (YYYY-MM-DD), exercise, weight and reps\n";
    return 1;
  }
  Store store(store_path(ctx));
  LogEntry e;
  e.date = *date;
  e.exercise = exercise;
  e.weight = *weight;
  e.reps = reps;
  LogEntry stored = store.add_lift(e);
  // Called once the set is stored and before anything is printed, so a failed write of the record
  // lines is not read as a failed save.
  saved_before_output("the set was saved");
  // The list is read after the insert and so is compared with the entry as the store returned it,
  // not with the local one.
  auto prs = new_prs(store.lifts(), stored);
  if (!prs.empty()) {
    ctx.out << "New PR!\n";
    for (const std::string& line : prs) ctx.out << line << "\n";
  }
  return 0;
}

int run_baseline(Context& ctx) {
  const std::string& blank = "";
  const auto& a = ctx.args;
  std::string exercise = trim(a.size() > 0 ? a[0] : blank);
  auto weight = parse_num(a.size() > 1 ? a[1] : blank);
  int reps = whole_reps(a.size() > 2 ? a[2] : blank);
  if (a.size() > 3 || !weight || reps < 1 || exercise.empty()) {
    ctx.err << "Pick an exercise and enter weight and reps\n";
    return 1;
  }
  Store store(store_path(ctx));
  Settings cfg = Settings::from_store(store);
  LogEntry e;
  // One week before the start puts the starting max ahead of every programme session: a start on
  // day 0 gives day -7.
  e.date = add_days(cfg.start, -7);
  e.exercise = exercise;
  e.weight = *weight;
  e.reps = reps;
  e.kind = "baseline";
  e.note = "starting max";
  store.add_lift(e);
  return 0;
}

int run_stats(Context& ctx) {
  if (!ctx.args.empty()) {
    ctx.err << "usage: vantorq-cli stats\n";
    return 2;
  }
  Store store(store_path(ctx));
  const Settings cfg = Settings::from_store(store);
  const std::vector<LogEntry> entries = store.lifts();
  const std::vector<std::string> names = listed_exercises(entries);
  // Records and estimated maxes come from this index over every entry; training maxes use the
  // filtered one below.
  const LiftIndex index(entries);
  // Training maxes leave out the history the lifter keeps out of them.
  const LiftIndex tm_index(training_max_sets(entries, cfg.history_before));
  json out = json::array();
  for (const std::string& name : names) {
    const Exercise* ex = CATALOG().find(name);
    const std::string category = ex ? ex->category : "custom";
    const bool plyo = category == "plyo";
    auto best = best_e1rm(index, name);
    auto rm = rep_maxes(index, name);
    json reps = json::object();
    for (int n : REP_MAX_COUNTS) {
      auto it = rm.find(n);
      // Every rep count gets a key, null when there is no record. For plyo exercises only the
      // single is kept, so a stored 5-rep best still prints as null.
      reps[std::to_string(n)] = (it != rm.end() && (!plyo || n == 1)) ? json(it->second.weight) : json(nullptr);
    }
    json tms = json::array();
    // Runs one cycle past the last, so the list also holds the training max that follows the
    // finished programme.
    for (int cycle = 1; cycle <= CYCLES + 1; ++cycle) {
      TrainingMax tm = training_max(tm_index, name, cycle_start(cfg.start, cycle));
      tms.push_back({{"cycle", cycle}, {"value", opt(tm.value)}, {"estimate", tm.is_estimate}});
    }
    // An estimated max is given only for exercises outside plyo, and is null when there are no
    // sets to estimate from.
    out.push_back({{"exercise", name},
                   {"category", category},
                   {"best_e1rm", (best && !plyo) ? json(best->e1rm()) : json(nullptr)},
                   {"rep_maxes", std::move(reps)},
                   {"training_max", std::move(tms)}});
  }
  ctx.out << out.dump(2) << "\n";
  return 0;
}

const bool registered_workout =
    register_command({"session", "session WEEK DAY", "print a planned session pre-filled, as JSON", run_session}) &&
    register_command({"add", "add DATE EXERCISE WEIGHT REPS", "log a free set and print any new records", run_add}) &&
    register_command({"baseline", "baseline EXERCISE WEIGHT REPS",
                      "add a starting max, dated one week before the programme start", run_baseline}) &&
    register_command(
        {"stats", "stats", "print every listed exercise's records and training maxes, as JSON", run_stats});

}  // namespace
}  // namespace vantorq::cli
