/*
 * Builds the training plan: a baseline week 0, several cycles of loading blocks with deload, taper
 * and test weeks, then a transition stretch. week_sessions picks the builder for a week and runs
 * it on each day template; the builders turn template entries into concrete exercises through
 * resolve and variation, and attach sets, reps and percentages. Loads stay percentages of a
 * training max until Prescription::weight is asked for one. The templates are built on first use
 * and shared, and the day's position in them also indexes the test tables and date offsets, so
 * their order matters.
 */
#include "vantorq/program.h"

#include <algorithm>
#include <stdexcept>

#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/exercises.h"
#include "vantorq/prilepin.h"

namespace vantorq {

namespace {

// Rounds up for positive numbers: 15 reps in sets of 4 gives (15 + 3) / 4 = 4 sets.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

struct Resolved {
  std::string name;
  std::string kind;  // "main" for a literal name, "variation" for a slot
};

// An entry found in SLOTS becomes the exercise whose turn it is in this cycle and block; anything
// else is taken literally. The kind matters later, as taper and test weeks treat variations
// differently.
Resolved resolve(const std::string& entry, int cycle, int block) {
  for (const auto& [slot, key] : SLOTS)
    if (slot == entry) return {variation(key, cycle, block), "variation"};
  return {entry, "main"};
}

std::vector<Prescription> plyos(const DayTemplate& day, int cycle, int block, int sets, int reps,
                                const std::string& note = "") {
  std::vector<Prescription> out;
  for (const std::string& entry : day.plyos) {
    std::string name = resolve(entry, cycle, block).name;
    int s = sets, r = reps;
    // The chest pass ignores the reps passed in and gets one set fewer, but at least 2: 4 sets
    // become 3 sets of 5, while 2 sets stay 2, with 3 reps.
    if (name == "Med Ball Chest Pass") {
      s = std::max(2, sets - 1);
      r = sets > 2 ? 5 : 3;
    }
    out.push_back(
        {name, s, std::to_string(r), std::nullopt, note.empty() ? std::string(plyo_guide(name)) : note, "plyo"});
  }
  return out;
}

Prescription plyo_test(int day_index, bool baseline) {
  // Indexed by day like TEST_PLYO, so both must keep the same order, with one entry for each day.
  static const std::array<std::string_view, 3> instruction{
      "work up box by box to the highest box you land cleanly",
      "best of 3-5 jumps for distance",
      "best of 3-5 jumps (jump mark minus standing reach)",
  };
  std::string note = std::string(baseline ? "Find your best: " : "Test day: ") + std::string(instruction[day_index]) +
                     ". Log it and check the standards on Start Here";
  return {std::string(TEST_PLYO[day_index]), 1, "Max", std::nullopt, note, "plyo"};
}

void add_accessories(std::vector<Prescription>& out, const DayTemplate& day, int sets, std::string_view note) {
  for (const AccessoryEntry& a : day.accessories)
    out.push_back({a.exercise, sets, a.reps, std::nullopt, std::string(note), "accessory"});
}

void append(std::vector<Prescription>& out, std::vector<Prescription> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::vector<Prescription> baseline_day(const DayTemplate& day, int i) {
  std::vector<Prescription> out{plyo_test(i, true)};
  for (const LiftEntry& lift : day.lifts) {
    if (i == 1 && lift.exercise == "Squat") continue;  // the light squat of day 2 is not tested
    // Cycle 1, block 0 makes the baseline test the same variations that the first training weeks
    // use.
    Resolved r = resolve(lift.exercise, 1, 0);
    bool oly = is_olympic(r.name);
    out.push_back({r.name, 1, oly ? "1RM" : "5RM", std::nullopt,
                   std::string("Optional - skip if you entered maxes. ") +
                       (oly ? "Work up to a technically clean heavy single"
                            : "Work up to a hard set of 5 (or a 1RM if you're experienced)"),
                   "test"});
  }
  add_accessories(out, day, 2, "Find a weight you can do for the top of the range");
  return out;
}

// Tries the loading blocks, then the deload weeks, then the taper; a week that matches none of
// them is the test week. The phase name goes back through the reference, so each branch has to set
// it.
std::vector<Prescription> cycle_day(const DayTemplate& day, int i, int week, std::string& phase) {
  const int cycle = cycle_of(week);
  // One is taken off before the modulo and added after, so the last week of a cycle gives
  // CYCLE_WEEKS and not 0.
  const int w = (week - 1) % CYCLE_WEEKS + 1;
  // Weeks 4 and 8 belong to no loading block but count with the weeks before them, so their
  // variations don't change.
  const int b = w <= 4 ? 0 : (w <= 8 ? 1 : 2);
  std::vector<Prescription> out;

  for (const Block& block : BLOCKS()) {
    auto pos = std::find(block.weeks.begin(), block.weeks.end(), w);
    if (pos == block.weeks.end()) continue;
    phase = block.name;
    append(out, plyos(day, cycle, b, block.plyo.first, block.plyo.second));
    for (const LiftEntry& lift : day.lifts) {
      Resolved r = resolve(lift.exercise, cycle, b);
      // The week's position in the block selects the percentage: week 6 is second in {5, 6, 7}, so
      // a heavy lift gets 80. An unknown day type makes at() throw.
      double pct = block.intensity.at(lift.day_type)[pos - block.weeks.begin()];
      auto [sets, reps] = sets_reps(pct, block.rep_bias, r.name, lift.day_type);
      out.push_back({r.name, sets, std::to_string(reps), pct, "", r.kind});
    }
    add_accessories(out, day, block.accessory_sets, ACCESSORY_NOTE);
    return out;
  }

  // Deload lifts get fixed sets and reps; sets_reps would ask for at least 3 sets.
  for (const auto& [deload_week, pct] : DELOAD) {
    if (w != deload_week) continue;
    phase = "Deload";
    append(out, plyos(day, cycle, b, 2, 3));
    for (const LiftEntry& lift : day.lifts) {
      Resolved r = resolve(lift.exercise, cycle, b);
      out.push_back({r.name, 2, is_olympic(r.name) ? "2" : "5", pct, "Easy week - move fast, recover", r.kind});
    }
    add_accessories(out, day, 2, "Easy - stop well short of failure");
    return out;
  }

  if (w == TAPER_WEEK) {
    phase = "Taper";
    append(out, plyos(day, cycle, b, 2, 2));
    for (const LiftEntry& lift : day.lifts) {
      Resolved r = resolve(lift.exercise, cycle, b);
      bool oly = is_olympic(r.name);
      // Variations are sorted out first, so a light one such as day 3's "@deadlift" gets 75
      // percent here, not the 65 of a light main lift.
      if (r.kind == "variation") out.push_back({r.name, 2, oly ? "2" : "3", 75.0, "Crisp and fast", r.kind});
      else if (lift.day_type == "light") out.push_back({r.name, 2, "3", 65.0, "Easy", r.kind});
      else
        out.push_back({r.name, i == 0 ? 3 : 2, oly ? "1" : "2", 80.0, "Keep it heavy but short - no grinding", r.kind});
    }
    add_accessories(out, day, 2, "Light - save energy for test week");
    return out;
  }

  // Test week.
  phase = "Test";
  out.push_back(plyo_test(i, false));
  const auto& tested = TESTED()[i];
  for (const LiftEntry& lift : day.lifts) {
    Resolved r = resolve(lift.exercise, cycle, b);
    // Variations go for a 1RM or 3RM of their own, and main lifts listed for this day go for a
    // max. A main lift not listed, like the light squat of day 2, is only practised at 60 percent.
    if (r.kind == "variation") {
      std::string reps = is_olympic(r.name) ? "1RM" : "3RM";
      out.push_back({r.name, 1, reps, std::nullopt, "Work up to a " + reps + " - tracked as its own PR", "test"});
    } else if (std::find(tested.begin(), tested.end(), r.name) != tested.end()) {
      out.push_back({r.name, 1, "Max", std::nullopt, std::string(TEST_NOTE), "test"});
    } else {
      out.push_back({r.name, 2, "3", 60.0, "Light technique work", r.kind});
    }
  }
  add_accessories(out, day, 2, "Light");
  return out;
}

std::vector<Prescription> transition_day(const DayTemplate& day, int week, std::string& phase) {
  std::vector<Prescription> out;
  if (week < WEEKS) {
    static const std::array<double, 3> pcts{60.0, 62.5, 65.0};
    // Weeks 49, 50 and 51 take 60, 62.5 and 65 percent. The table has no entry beyond that, so a
    // change to WEEKS or to the length of the cycles has to be matched here.
    double pct = pcts[week - 49];
    phase = "Transition";
    append(out, plyos(day, 5, 0, 3, 3));
    for (const LiftEntry& lift : day.lifts) {
      Resolved r = resolve(lift.exercise, 5, 0);
      out.push_back(
          {r.name, 3, is_olympic(r.name) ? "3" : "8", pct, "Easy volume - stay 3+ reps from failure", r.kind});
    }
    add_accessories(out, day, 4, ACCESSORY_NOTE);
  } else {
    phase = "Deload";
    append(out, plyos(day, 5, 0, 2, 3));
    for (const LiftEntry& lift : day.lifts) {
      Resolved r = resolve(lift.exercise, 5, 0);
      out.push_back(
          {r.name, 2, is_olympic(r.name) ? "2" : "5", 55.0, "Full recovery week before the next year", r.kind});
    }
    add_accessories(out, day, 2, "Easy");
  }
  return out;
}

}  // namespace

// Takes the reps per set from the zone of the percentage, then as many sets as reach the zone's
// rep total. At 85 percent with a "mid" bias a heavy squat gets (2 + 4 + 1) / 2 = 3 reps and
// ceil(15 / 3) = 5 sets.
std::pair<int, int> sets_reps(double percent, std::string_view rep_bias, std::string_view exercise,
                              std::string_view day_type) {
  const Zone& z = zone_for(percent);
  auto [lo, hi] = z.reps_per_set;
  // Olympic lifts use the low end of both ranges whatever the bias or day type: at 85 percent, 10
  // reps in sets of 2 make 5 sets of 2.
  if (is_olympic(exercise)) return {std::max(3, ceil_div(z.total_range.first, lo)), lo};
  int reps = rep_bias == "high" ? hi : (lo + hi + 1) / 2;
  // Pulls are recognised by name, so a new exercise with "Deadlift" or "Pull" in its name gets the
  // smaller total too.
  bool pull = exercise.find("Deadlift") != std::string_view::npos || exercise.find("Pull") != std::string_view::npos;
  int total = (day_type == "light" || pull) ? z.total_range.first : z.optimal_total;
  // Never fewer than 3 sets: a deadlift at 75 percent with a "high" bias needs 12 / 6 = 2 and gets
  // 3, so 18 reps in all.
  return {std::max(3, ceil_div(total, reps)), reps};
}

// Each list of percentages runs parallel to the block's weeks and must be as long, since cycle_day
// uses the week's position as an index without a bounds check.
const std::vector<Block>& BLOCKS() {
  static const std::vector<Block> blocks{
      {"Accumulation",
       {1, 2, 3},
       {{"heavy", {70, 72.5, 75}}, {"medium", {65, 67.5, 70}}, {"light", {60, 62.5, 65}}},
       "high",
       4,
       {4, 3}},
      {"Transmutation",
       {5, 6, 7},
       {{"heavy", {77.5, 80, 82.5}}, {"medium", {72.5, 75, 77.5}}, {"light", {65, 67.5, 70}}},
       "high",
       3,
       {4, 3}},
      {"Realization", {9, 10}, {{"heavy", {85, 90}}, {"medium", {77.5, 80}}, {"light", {67.5, 70}}}, "mid", 3, {3, 2}},
  };
  return blocks;
}

// The edition is read once, at the first call, and the result is kept for the rest of the run.
// Each day type used here must be a key in every block's intensity table. Entries starting with
// "@" are slots that resolve fills in.
const std::vector<DayTemplate>& DAYS() {
  static const std::vector<DayTemplate> days = []() -> std::vector<DayTemplate> {
    if (is_supertotal())
      return {
          {"Day 1 - Heavy",
           {"Box Jump"},
           {{"Snatch", "heavy"}, {"Squat", "heavy"}, {"Bench Press", "heavy"}},
           {{"Barbell Row", "8-10"}, {"Face Pull", "12-15"}}},
          {"Day 2 - Light",
           {"Broad Jump", "Med Ball Chest Pass"},
           {{"Clean & Jerk", "heavy"}, {"Squat", "light"}, {"Overhead Press", "medium"}, {"Deadlift", "medium"}},
           {{"Chin-up", "6-10"}, {"Plank", "30-60s"}}},
          {"Day 3 - Variations",
           {"@plyo"},
           {{"@olympic", "medium"}, {"@squat", "medium"}, {"@bench", "medium"}, {"@deadlift", "light"}},
           {{"Incline Dumbbell Press", "8-12"}, {"Triceps Pushdown", "10-15"}}},
      };
    return {
        {"Day 1 - Heavy",
         {"Box Jump"},
         {{"Squat", "heavy"}, {"Bench Press", "heavy"}},
         {{"Barbell Row", "8-10"}, {"Face Pull", "12-15"}, {"Dumbbell Curl", "10-12"}}},
        {"Day 2 - Light",
         {"Broad Jump", "Med Ball Chest Pass"},
         {{"Squat", "light"}, {"Overhead Press", "heavy"}, {"Deadlift", "medium"}},
         {{"Chin-up", "6-10"}, {"Back Extension", "10-15"}, {"Plank", "30-60s"}}},
        {"Day 3 - Variations",
         {"@plyo"},
         {{"@squat", "medium"}, {"@bench", "medium"}, {"@deadlift", "light"}},
         {{"Incline Dumbbell Press", "8-12"}, {"One-Arm Dumbbell Row", "10-12"}, {"Triceps Pushdown", "10-15"}}},
    };
  }();
  return days;
}

// Lists per day the main lifts that are maxed in test week, spelled as in DAYS. Day 3 is empty
// because it holds only variations, which are tested by another rule.
const std::array<std::vector<std::string>, 3>& TESTED() {
  static const std::array<std::vector<std::string>, 3> tested = []() -> std::array<std::vector<std::string>, 3> {
    if (is_supertotal())
      return {{{"Squat", "Snatch", "Bench Press"}, {"Deadlift", "Clean & Jerk", "Overhead Press"}, {}}};
    return {{{"Squat", "Bench Press"}, {"Deadlift", "Overhead Press"}, {}}};
  }();
  return tested;
}

// Gives no weight for entries without a percentage (tests, jumps, accessories) or when the max is
// missing or 0. A max of 140 at 72.5 percent is 101.5, which becomes 102.5 in steps of 2.5.
std::optional<double> Prescription::weight(std::optional<double> training_max, double increment) const {
  if (!percent || !training_max || *training_max == 0) return std::nullopt;
  return load(*training_max, *percent, increment);
}

Date Session::date(const Date& start) const {
  // Week 1 begins at the start date, so week 0 is shifted by minus 7 days and the baseline falls
  // in the week before.
  return add_days(start, (week - 1) * 7 + DAY_OFFSETS[static_cast<std::size_t>(day_index)]);
}

std::vector<Session> week_sessions(int week) {
  if (week < 0 || week > WEEKS) throw std::out_of_range("week must be 0 to 52, got " + std::to_string(week));
  std::vector<Session> out;
  const auto& days = DAYS();
  for (int i = 0; i < static_cast<int>(days.size()); ++i) {
    const DayTemplate& day = days[i];
    Session s{week, cycle_of(week), "", i, day.name, {}};
    if (week == 0) {
      s.phase = "Baseline";
      s.exercises = baseline_day(day, i);
    } else if (week <= CYCLES * CYCLE_WEEKS) {
      s.exercises = cycle_day(day, i, week, s.phase);
    } else {
      s.exercises = transition_day(day, week, s.phase);
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Session> build_program() {
  std::vector<Session> all;
  all.reserve((WEEKS + 1) * 3);
  for (int week = 0; week <= WEEKS; ++week) {
    auto sessions = week_sessions(week);
    all.insert(all.end(), std::make_move_iterator(sessions.begin()), std::make_move_iterator(sessions.end()));
  }
  return all;
}

// Week 0 gives 0, and the weeks after the last full cycle are held at 5, the number the labels
// read as the transition.
int cycle_of(int week) {
  if (week <= 0) return 0;
  return std::min((week - 1) / CYCLE_WEEKS + 1, 5);
}

// Cycles 0 and 1 both begin at the start date.
Date cycle_start(const Date& start, int cycle) { return add_days(start, std::max(cycle - 1, 0) * CYCLE_WEEKS * 7); }

// Walks through the lift's rotation, three steps per cycle and one per block, wrapping at the end.
// With 4 members, cycle 2 and block 1 give (3 + 1) % 4 = 0, the first again. Cycle 0 counts as
// cycle 1, and a lift without a rotation gives "".
std::string variation(std::string_view lift, int cycle, int block) {
  const auto& members = rotation(lift);
  if (members.empty()) return {};
  int c = cycle == 0 ? 1 : cycle;
  int n = static_cast<int>(members.size());
  int pos = (((c - 1) * 3 + block) % n + n) % n;
  return std::string(members[static_cast<std::size_t>(pos)]);
}

// True for the lifts in OLY and for exercises whose direct parent in the catalog is one; a
// parent's parent is not looked at.
bool is_olympic(std::string_view exercise) {
  for (auto lift : OLY)
    if (exercise == lift) return true;
  const Exercise* e = CATALOG().find(exercise);
  if (!e || !e->parent) return false;
  for (auto lift : OLY)
    if (*e->parent == lift) return true;
  return false;
}

// Builds the whole week just to learn its phase, so a week out of range throws here as well. A
// caller that already has a session should use the other overload.
std::string week_label(int week) { return week_label(week_sessions(week).front()); }

std::string week_label(const Session& session) {
  const int week = session.week;
  if (week == 0) return "Week 0 - Baseline test (optional)";
  const std::string& phase = session.phase;
  int cycle = cycle_of(week);
  // The phase is added only for the closing deload; in the other weeks it is "Transition" and
  // would repeat the word.
  if (cycle == 5) return "Week " + std::to_string(week) + " - Transition" + (phase == "Deload" ? " - Deload" : "");
  return "Week " + std::to_string(week) + " - Cycle " + std::to_string(cycle) + " - " + phase;
}

int month_of(int week) { return week <= 0 ? 0 : (week - 1) / MONTH_WEEKS + 1; }

// The reverse of month_of: month 0 holds just week 0, and later months hold MONTH_WEEKS weeks in a
// row.
std::vector<int> month_weeks(int month) {
  if (month <= 0) return {0};
  std::vector<int> weeks;
  for (int w = (month - 1) * MONTH_WEEKS + 1; w <= month * MONTH_WEEKS; ++w) weeks.push_back(w);
  return weeks;
}

std::string month_label(int month) {
  if (month == 0) return "Baseline - Week 0 (optional test)";
  auto weeks = month_weeks(month);
  // The month's first week decides the cycle named, which is right only while no month spans two
  // cycles.
  int cycle = cycle_of(weeks.front());
  return "Month " + std::to_string(month) + " - Weeks " + std::to_string(weeks.front()) + "-" +
         std::to_string(weeks.back()) + " - " +
         (cycle == 5 ? std::string("Transition") : "Cycle " + std::to_string(cycle));
}

int bodyfat_week(int month) { return (month - 1) * MONTH_WEEKS + 1; }

Date next_monday(std::optional<Date> today) {
  Date d = today ? *today : clock().today();
  // Days left until Monday, with Monday as 0: a Wednesday gives 7 - 2 = 5. A Monday gives 0, which
  // is raised to 7, so the result is always after the given day.
  int days = (7 - weekday_monday0(d)) % 7;
  if (days == 0) days = 7;
  return add_days(d, days);
}

}  // namespace vantorq
