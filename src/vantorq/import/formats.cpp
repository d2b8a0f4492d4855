/*
 * Finds the reader that fits a CSV header and supplies the cell-level helpers for building rows. A
 * header is turned into a name-to-column lookup, which goes to one app's factory; a null result
 * means the header does not fit, and detection moves on to the next app. The number helpers report
 * trouble through a caller's `error` string, which they write only on failure, so it has to be
 * empty before the call and tested after it. Their return value alone does not tell a failure from
 * an empty cell.
 */
#include "vantorq/import/formats.h"

#include <cctype>
#include <cmath>

namespace vantorq::import {

std::string_view app_name(App app) {
  switch (app) {
    case App::strong:
      return "Strong";
    case App::hevy:
      return "Hevy";
    case App::fitnotes:
      return "FitNotes";
    case App::vantorq:
      return "Vantorq";
  }
  return "";
}

std::string_view app_key(App app) {
  switch (app) {
    case App::strong:
      return "strong";
    case App::hevy:
      return "hevy";
    case App::fitnotes:
      return "fitnotes";
    case App::vantorq:
      return "vantorq";
  }
  return "";
}

// The match is exact and case-sensitive: "Hevy" gives nullopt. An app added to the enum has to
// join this list and the one in detect_format as well.
std::optional<App> app_from_key(std::string_view key) {
  for (App a : {App::strong, App::hevy, App::fitnotes, App::vantorq})
    if (app_key(a) == key) return a;
  return std::nullopt;
}

Columns::Columns(const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name = trim(header[i]);
    // tolower is undefined for negative values other than EOF, and bytes of UTF-8 text can be
    // negative as plain char.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    index_.emplace(std::move(name), static_cast<int>(i));  // the first of a repeated name wins
  }
}

// The order of `names` sets the priority, not the position in the file.
int Columns::find(std::initializer_list<std::string_view> names) const {
  for (auto n : names) {
    auto it = index_.find(std::string(n));
    if (it != index_.end()) return it->second;
  }
  return -1;
}

std::unique_ptr<Format> make_format(App app, const std::vector<std::string>& header, bool decimal_comma) {
  // This lookup ends with the call, so a reader must copy out the column numbers it needs, as
  // Hevy's constructor does.
  Columns c(header);
  switch (app) {
    case App::strong:
      return detail::strong_format(c, decimal_comma);
    case App::hevy:
      return detail::hevy_format(c, decimal_comma);
    case App::fitnotes:
      return detail::fitnotes_format(c, decimal_comma);
    case App::vantorq:
      return detail::vantorq_format(c, decimal_comma);
  }
  return nullptr;
}

std::unique_ptr<Format> detect_format(const std::vector<std::string>& header, bool decimal_comma) {
  // Vantorq first: its header is the most specific.
  for (App a : {App::vantorq, App::hevy, App::strong, App::fitnotes})
    if (auto f = make_format(a, header, decimal_comma)) return f;
  return nullptr;
}

std::string known_headers() {
  return "  Strong:   Date, Workout Name, Duration, Exercise Name, Set Order, Weight, Reps, Distance, Seconds, "
         "Notes, Workout Notes, RPE\n"
         "            (also without Duration; with Weight Unit and Distance Unit; or with Workout #, "
         "Duration (sec), Weight (kg) or Weight (lbs), Distance (meters))\n"
         "  Hevy:     title, start_time, end_time, description, exercise_title, superset_id, exercise_notes, "
         "set_index, set_type, weight_kg or weight_lbs, reps, distance_km or distance_miles, duration_seconds, rpe\n"
         "  FitNotes: Date, Exercise, Category, Weight, Weight Unit, Reps, Distance, Distance Unit, Time, Comment\n"
         "            (or Weight (lbs) / Weight (kgs) in place of Weight and Weight Unit)\n"
         "  Vantorq:  date, exercise, weight, unit, reps, rpe, kind, week, day, set, done, note\n";
}

namespace detail {

// The view points into `fields` and must not outlive the row.
std::string_view field(const std::vector<std::string>& fields, int col) {
  if (col < 0 || static_cast<std::size_t>(col) >= fields.size()) return {};
  return fields[static_cast<std::size_t>(col)];
}

RowResult bad(std::string reason) {
  RowResult r;
  r.kind = RowResult::Kind::bad;
  r.reason = std::move(reason);
  return r;
}

RowResult skipped(std::string reason) {
  RowResult r;
  r.kind = RowResult::Kind::skipped;
  r.reason = std::move(reason);
  return r;
}

double weight_of(std::string_view text, bool decimal_comma, std::string_view column, std::string& error) {
  NumberText n = read_number(text, decimal_comma);
  if (n.empty) return 0;
  if (!n.value) {
    error = std::string(column) + " '" + shown(text) + "' is not a number";
    return 0;
  }
  // The limit applies to the size alone, so -20 passes and is left for clamp_assisted.
  if (std::fabs(*n.value) > MAX_WEIGHT) {
    error = std::string(column) + " '" + shown(text) + "' is out of range (at most " +
            with_thousands(static_cast<long long>(MAX_WEIGHT)) + ")";
    return 0;
  }
  return *n.value;
}

std::optional<int> reps_of(std::string_view text, bool decimal_comma, std::string& error) {
  NumberText n = read_number(text, decimal_comma);
  if (n.empty) return std::nullopt;
  // "5.0" passes; "5.5", "-1" and "100001" all get the same error. The upper bound also keeps the
  // cast to int below in range.
  if (!n.value || *n.value < 0 || *n.value > 100000 || std::floor(*n.value) != *n.value) {
    error = "Reps '" + shown(text) + "' is not a whole number";
    return std::nullopt;
  }
  return static_cast<int>(*n.value);
}

std::optional<double> rpe_of(std::string_view text, bool decimal_comma, std::string& error) {
  NumberText n = read_number(text, decimal_comma);
  if (n.empty) return std::nullopt;
  if (!n.value || *n.value < 0) {
    error = "RPE '" + shown(text) + "' is not a number";
    return std::nullopt;
  }
  if (*n.value == 0) return std::nullopt;  // apps write 0 for "not given"
  return *n.value;
}

bool has_amount(std::string_view text, bool decimal_comma) {
  NumberText n = read_number(text, decimal_comma);
  if (n.empty) return false;
  if (!n.value) return !trim(text).empty();  // "1:02:03" and the like
  return *n.value != 0;
}

// Parts are trimmed before the test, so "warmup", " " and "easy" give "warmup; easy" with no stray
// separator.
std::string join_notes(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    std::string t = trim(p);
    if (t.empty()) continue;
    if (!out.empty()) out += "; ";
    out += unescape_note(t);
  }
  return out;
}

// Unit and note must be filled in before this call. A weight of -20 becomes 0, and "assistance 20"
// with the unit's name goes in front of the existing note.
void clamp_assisted(SourceSet& set) {
  if (set.weight >= 0) return;
  std::string help = "assistance " + fmt_num(round2(-set.weight));
  if (set.unit) help += " " + std::string(unit_name(*set.unit));
  set.note = set.note.empty() ? help : help + "; " + set.note;
  set.weight = 0;
}

}  // namespace detail

}  // namespace vantorq::import
