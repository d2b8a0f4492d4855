/*
 * Writes logged sets as CSV text in one of two layouts. csv_text lets the chosen row writer append
 * a header and its rows to one string, and write_csv builds that whole string before it hands it
 * to the file writer. Free text passes through guard_formula first and is quoted afterwards by
 * csv_line.
 */
#include "vantorq/import/export_csv.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "vantorq/import/csv.h"
#include "vantorq/import/text.h"
#include "vantorq/output_file.h"

namespace vantorq::import {

namespace fs = std::filesystem;

namespace {

std::string opt_int(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); }

// Shortest text that reads back as the same double (weights keep every digit).
std::string exact_num(double v) {
  // Tries 6 significant digits and adds more until the text reads back equal; 17 are enough for
  // any finite double. 102.5 passes at once, while 1234567.5 needs 8.
  char buf[32];
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

void vantorq_rows(std::string& out, const std::vector<LogEntry>& sets, std::string_view unit) {
  out += csv_line(std::vector<std::string>(VANTORQ_CSV_HEADER.begin(), VANTORQ_CSV_HEADER.end()));
  // One row is reused for all sets, so every cell must be assigned each time, or it would keep the
  // previous set's value. The indexes follow the order of VANTORQ_CSV_HEADER.
  std::vector<std::string> row(VANTORQ_CSV_HEADER.size());
  for (const LogEntry& e : sets) {
    row[0] = iso_date(e.date);
    row[1] = guard_formula(e.exercise);
    row[2] = exact_num(e.weight);
    row[3] = unit;
    row[4] = std::to_string(e.reps);
    row[5] = e.rpe ? exact_num(*e.rpe) : std::string();
    row[6] = guard_formula(e.kind);
    row[7] = opt_int(e.week);
    row[8] = opt_int(e.day);
    row[9] = opt_int(e.set_no);
    row[10] = e.done ? "1" : "0";
    row[11] = guard_formula(e.note);
    out += csv_line(row);
  }
}

void strong_rows(std::string& out, const std::vector<LogEntry>& sets) {
  out += csv_line(std::vector<std::string>(STRONG_CSV_HEADER.begin(), STRONG_CSV_HEADER.end()));
  std::map<std::pair<Date, std::string>, int> order;  // sets so far per (date, exercise)
  std::vector<std::string> row(STRONG_CSV_HEADER.size());
  for (const LogEntry& e : sets) {
    // Skipped before the numbering below, so set orders have no gaps.
    if (!e.done || e.reps < 1) continue;
    row[0] = iso_date(e.date) + " 00:00:00";
    // The stored day counts from 0: week 2, day 0 reads "Week 2 Day 1", as does week 2 without a
    // day.
    row[1] = e.week ? "Week " + std::to_string(*e.week) + " Day " + std::to_string(e.day.value_or(0) + 1)
                    : std::string("Workout");
    row[2] = "0s";
    row[3] = guard_formula(e.exercise);
    // A new key starts at 0 and is raised before use. Squat, bench, squat on one date give 1, 1,
    // 2.
    row[4] = std::to_string(++order[{e.date, e.exercise}]);
    row[5] = exact_num(e.weight);
    row[6] = std::to_string(e.reps);
    row[7] = "0";
    row[8] = "0";
    // Strong escapes line breaks inside notes as a literal \n.
    std::string note;
    for (char ch : e.note) {
      if (ch == '\n') note += "\\n";
      else if (ch != '\r') note += ch;
    }
    row[9] = guard_formula(note);
    row[10] = "";
    row[11] = e.rpe ? exact_num(*e.rpe) : std::string();
    out += csv_line(row);
  }
}

}  // namespace

std::string csv_text(const std::vector<LogEntry>& sets, std::string_view unit, CsvFormat format) {
  std::string out;
  out.reserve(sets.size() * 64 + 128);
  if (format == CsvFormat::vantorq) vantorq_rows(out, sets, unit);
  else strong_rows(out, sets);
  return out;
}

void write_csv(const fs::path& path, const std::vector<LogEntry>& sets, std::string_view unit, CsvFormat format) {
  write_file_whole(path, csv_text(sets, unit, format));
}

}  // namespace vantorq::import
