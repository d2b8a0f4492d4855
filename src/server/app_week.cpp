/*
 * Turns an account's stored JSON records into a log in memory and builds from it the answer for
 * one programme week. Records enter one at a time through add, which files them by kind as sets,
 * settings or bodyweights; finish must follow the last add, because the lists built later keep the
 * log's order. week_answer derives the settings and the plate setup once, then has day_answer
 * build each session from the shared workout model. The log is only read at that stage, so one log
 * can answer for several weeks.
 */
#include "server/app_week.h"

#include <algorithm>
#include <set>

#include "vantorq/common/record_names.h"
#include "vantorq/edition.h"
#include "vantorq/exercises.h"
#include "vantorq/plates.h"
#include "vantorq/program.h"
#include "vantorq/rest_timer.h"
#include "vantorq/workout.h"

namespace vantorq::server {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Takes only JSON integers: 3 gives 3, while 3.0, "3" and null give no value. Callers pass null
// for an absent field, so absent and mistyped fields end up the same.
std::optional<int> int_or_none(const json& v) {
  if (v.is_number_integer()) return v.get<int>();
  return std::nullopt;
}

// How far either side of a target weight the plates are worked out, in increments.
constexpr int PLATE_STEPS = 24;
// Reps up to which the rest after a set is listed.
constexpr int REST_REPS = 20;
// Earlier sessions of an exercise shown with it.
constexpr std::size_t HISTORY_DATES = 3;

// Works out the plates for every weight within PLATE_STEPS increments of a row's weight, keyed by
// the weight as text. With a row at 100 and an increment of 2.5, that is 40 to 160 in 49 steps. An
// exercise without a barbell gets an empty object.
ordered_json plates_near(const WorkoutBlock& b, const Settings& cfg, const PlateSetup& setup) {
  ordered_json out = ordered_json::object();
  if (!is_barbell(b.p.exercise)) return out;
  // Rows often repeat a weight, and the set keeps each one once. A row whose weight doesn't read
  // as a number adds no centre.
  std::set<double> centres;
  for (const SetRow& r : b.rows)
    if (auto w = number(r.weight)) centres.insert(*w);
  // Ranges around different centres can overlap, so they are merged and sorted here before any
  // plates are solved. Weights of zero or less are dropped: around 50 with an increment of 2.5,
  // the first weight kept is 2.5.
  std::set<double> weights;
  for (double c : centres)
    for (int k = -PLATE_STEPS; k <= PLATE_STEPS; ++k)
      if (double w = c + k * cfg.increment; w > 0) weights.insert(w);
  for (double w : weights) out[fmt_num(w)] = plates_cell(solve_plates(w, setup));
  return out;
}

// The latest dates on which the exercise was done outside this session, newest first.
ordered_json history_of(const std::vector<LogEntry>& entries, const std::string& exercise, int week, int day) {
  // Week and day are optional in an entry. One that lacks either never equals this session, so it
  // counts as an earlier or other session and is listed.
  std::vector<Date> dates;
  for (const LogEntry& e : entries)
    if (e.exercise == exercise && e.done && !(e.week == week && e.day == day)) dates.push_back(e.date);
  // unique removes only neighbouring duplicates, so the dates have to be sorted first. The loop
  // below then walks them backwards and stops after HISTORY_DATES dates.
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  ordered_json out = ordered_json::array();
  for (auto it = dates.rbegin(); it != dates.rend() && out.size() < HISTORY_DATES; ++it) {
    // The sets of one date are collected by going through the log again, so they appear in log
    // order.
    ordered_json sets = ordered_json::array();
    for (const LogEntry& e : entries)
      if (e.exercise == exercise && e.done && e.date == *it && !(e.week == week && e.day == day))
        sets.push_back(fmt_num(e.weight) + " x " + std::to_string(e.reps));
    out.push_back({{"date", iso_date(*it)}, {"sets", std::move(sets)}});
  }
  return out;
}

// Builds one session: its blocks from the workout model, each with row identities, rests, plates
// and history, then the progress and the records broken. Here day is the zero-based index within
// the week.
ordered_json day_answer(const AccountLog& log, const Settings& cfg, const PlateSetup& setup, int week, int day) {
  const Session& s = session(week, day);
  const RestDefaults rest;
  ordered_json blocks = ordered_json::array();
  for (const WorkoutBlock& b : workout_model(log.entries, week, day, cfg)) {
    // Null for an exercise that the catalogue doesn't hold; its category is then given as
    // "custom".
    const Exercise* ex = CATALOG().find(b.p.exercise);
    // Set number 0 is a single digit, so removing one character leaves exactly the prefix. The
    // rows below append their own numbers, counted from 1.
    std::string prefix = set_uid(week, day, b.p.exercise, 0);
    prefix.pop_back();  // "set:{week}:{day}:{exercise}:" followed by the set number
    ordered_json rows = ordered_json::array();
    int k = 0;
    for (const SetRow& r : b.rows)
      rows.push_back({{"uid", prefix + std::to_string(++k)},
                      {"target", r.target},
                      {"weight", r.weight},
                      {"reps", r.reps},
                      {"rpe", r.rpe},
                      {"done", r.done}});
    // The position in this array is the number of reps, from 0 to REST_REPS, which makes 21
    // entries. Entry 0 is the rest when no rep count is known.
    ordered_json rests = ordered_json::array();
    for (int reps = 0; reps <= REST_REPS; ++reps)
      rests.push_back(rest_seconds(b.p.exercise, reps > 0 ? std::optional<int>(reps) : std::nullopt, rest));
    blocks.push_back({{"exercise", b.p.exercise},
                      {"category", ex ? ex->category : std::string("custom")},
                      {"scheme", scheme(b.p)},
                      {"plan_note", b.p.note},
                      {"source", b.source},
                      {"planned", b.planned},
                      {"kind", (b.p.kind == "test" || b.p.reps == "Max") ? "test" : "training"},
                      {"note", b.note},
                      {"uid_prefix", prefix},
                      {"rows", std::move(rows)},
                      {"rest", std::move(rests)},
                      {"plates", plates_near(b, cfg, setup)},
                      {"history", history_of(log.entries, b.p.exercise, week, day)}});
  }
  // The records this session's saved sets broke against every other set, in the desktop's words.
  std::vector<LogEntry> others, done_sets;
  // Splits the log for the record check. Sets of this session that aren't done, or have no reps,
  // go into neither list.
  for (const LogEntry& e : log.entries) {
    if (!(e.week == week && e.day == day)) others.push_back(e);
    else if (e.done && e.reps >= 1) done_sets.push_back(e);  // as the desktop saves them; others came from elsewhere
  }
  // Puts the session's sets in set-number order. Sets without a number count as 0 and come first,
  // and equal numbers keep their log order.
  std::stable_sort(done_sets.begin(), done_sets.end(),
                   [](const LogEntry& a, const LogEntry& b) { return a.set_no.value_or(0) < b.set_no.value_or(0); });
  const auto [done, planned] = day_progress(log.entries, week, day);
  return {{"week", week},
          {"day", day},
          {"date", iso_date(s.date(cfg.start))},
          {"day_name", s.day},
          {"phase", s.phase},
          {"done", done},
          {"planned", planned},
          {"blocks", std::move(blocks)},
          {"records", workout_prs(others, done_sets)}};
}

}  // namespace

void AccountLog::add(const StoredRecord& record) {
  // With exceptions turned off, malformed text parses to a discarded value, which isn't an object,
  // so the next line skips the record.
  const json r = json::parse(record.body, nullptr, false);
  if (!r.is_object() || r.value("deleted", false)) return;
  const json& data = r.contains("data") ? r["data"] : json();
  if (!data.is_object()) return;
  const std::string kind = r.value("kind", "");
  if (kind == "lift") {
    // A set without a readable date is left out, since the log is ordered by date and the history
    // is grouped by it.
    auto date = parse_date(data.value("date", ""));
    if (!date) return;
    LogEntry e;
    e.date = *date;
    e.exercise = data.value("exercise", "");
    e.weight = data.value("weight", 0.0);
    e.reps = data.value("reps", 0);
    e.kind = data.value("kind", "training");
    e.note = data.value("note", "");
    // The store's sequence number becomes the id, by which finish orders sets of the same date.
    e.id = record.seq;
    e.week = int_or_none(data.value("week", json()));
    e.day = int_or_none(data.value("day", json()));
    e.set_no = int_or_none(data.value("set_no", json()));
    if (auto rpe = data.value("rpe", json()); rpe.is_number()) e.rpe = rpe.get<double>();
    // A record that doesn't say whether the set was done counts as done.
    e.done = data.value("done", true);
    entries.push_back(std::move(e));
  } else if (kind == "setting") {
    // A later record for the same key replaces the earlier value, which is why records must be
    // added in sequence order. Values that aren't text are ignored.
    if (data.value("value", json()).is_string()) settings[data.value("key", "")] = data["value"].get<std::string>();
  } else if (kind == "bodyweight") {
    if (data["week"].is_number_integer() && data["weight"].is_number())
      bodyweights[data["week"].get<int>()] = data["weight"].get<double>();
  }
}

void AccountLog::finish() {
  std::stable_sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) {
    return a.date < b.date || (a.date == b.date && a.id.value_or(0) < b.id.value_or(0));
  });
}

ordered_json week_answer(const AccountLog& log, int week, const PlateChoice& choice) {
  // Checked before any work, so an impossible week never reaches the session lookup.
  if (week < 0 || week > WEEKS) throw std::out_of_range("no week " + std::to_string(week));
  // Settings asks for each value by key and gets its own fallback back when the account has not
  // synced that key.
  const Settings cfg = Settings::from_values([&log](const std::string& key, const std::string& fallback) {
    auto it = log.settings.find(key);
    return it == log.settings.end() ? fallback : it->second;
  });
  ordered_json calendar = ordered_json::array();
  for (const Session& s : build_program()) calendar.push_back({s.week, s.day_index, iso_date(s.date(cfg.start))});
  ordered_json days = ordered_json::array();
  // Starts from the unit's default setup; the bar and the plates are replaced independently, so a
  // phone may send just one of them.
  PlateSetup setup = default_plate_setup(cfg.unit);
  if (choice.bar) setup.bar = *choice.bar;
  if (choice.plates) setup.plates = *choice.plates;
  for (int d = 0; d < 3; ++d) days.push_back(day_answer(log, cfg, setup, week, d));
  // A week without a bodyweight is answered with null rather than with a zero.
  auto bw = log.bodyweights.find(week);
  return {{"edition", edition()},
          {"week", week},
          {"label", week_label(week)},
          {"unit", cfg.unit},
          {"height_unit", cfg.height_unit()},
          {"increment", cfg.increment},
          {"bar", fmt_num(setup.bar)},
          {"plates_owned", plates_setting_text(setup.plates)},
          {"start", iso_date(cfg.start)},
          {"start_set", parse_date(log.settings.count("start") ? log.settings.at("start") : "").has_value()},
          {"bodyweight", bw == log.bodyweights.end() ? ordered_json() : ordered_json(bw->second)},
          {"calendar", std::move(calendar)},
          {"days", std::move(days)}};
}

}  // namespace vantorq::server
