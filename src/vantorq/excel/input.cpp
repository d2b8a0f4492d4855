/*
 * Turns the intake texts and the store's records into the one WorkbookData an export writes.
 * intake_from_settings reads the saved texts, and export_data parses them and adds lifts,
 * bodyweights and body-fat readings. Units, increment and start get a definite value; the other
 * scalar intake fields become a present key with an absent value when there is nothing usable,
 * which leaves their cell empty.
 */
#include "vantorq/excel/input.h"

#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace vantorq::excel {

namespace {
std::optional<std::string> text_or_absent(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}
}  // namespace

IntakeText intake_from_settings(Store& store) {
  IntakeText t;
  t.name = store.setting("name");
  t.units = store.setting("units");
  t.increment = store.setting("increment");
  t.start = store.setting("start");
  t.height = store.setting("height");
  t.bodyweight = store.setting("bodyweight_start");
  t.bodyfat = store.setting("bodyfat_start");
  t.bodyfat_method = store.setting("bodyfat_method");
  t.age = store.setting("age");
  t.sex = store.setting("sex");
  return t;
}

WorkbookData export_data(const IntakeText& intake, Store& store) {
  WorkbookData d;
  d.units = std::optional<std::string>(intake.units);
  // The inner optional is built explicitly so that the key counts as present. An increment that
  // does not parse becomes 2.5 for "kg" and 5 for any other unit.
  d.increment = std::optional<double>(parse_num(intake.increment).value_or(intake.units == "kg" ? 2.5 : 5.0));
  d.start = std::optional<Date>(parse_date(intake.start).value_or(next_monday()));
  d.height = parse_num(intake.height);
  d.bodyweight_start = parse_num(intake.bodyweight);
  d.bodyfat_start = parse_num(intake.bodyfat);
  d.age = parse_num(intake.age);
  d.name = text_or_absent(intake.name);
  d.bodyfat_method = text_or_absent(intake.bodyfat_method);
  d.sex = text_or_absent(intake.sex);
  d.history_before = parse_date(store.get("history_before", ""));

  const std::vector<LogEntry> lifts = store.lifts();  // by date, then row id
  d.log.reserve(lifts.size());
  std::size_t baseline_seen = 0;
  for (const LogEntry& e : lifts) {
    if (e.kind != "baseline") continue;
    // The first 40 baseline lifts fill the starting maxes; from the 41st on they go to the log,
    // ahead of all done sets whatever their dates.
    if (baseline_seen++ < 40) d.baseline.push_back({e.exercise, e.weight, static_cast<double>(e.reps)});
    else d.log.push_back({e.date, e.exercise, e.weight, static_cast<double>(e.reps), e.note});
  }
  for (const LogEntry& e : lifts)
    if (e.kind != "baseline" && e.done)
      d.log.push_back({e.date, e.exercise, e.weight, static_cast<double>(e.reps), e.note});

  for (const BodyWeight& bw : store.bodyweights()) d.bodyweight[bw.week] = bw.weight;
  for (const BodyFat& bf : store.bodyfats()) d.bodyfat[bf.month] = {bf.date, bf.percent, bf.method, bf.weight};
  return d;
}

}  // namespace vantorq::excel
