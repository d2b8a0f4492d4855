#pragma once
// Logged sets written out as CSV: Vantorq's own form (every field of a set,
// read back by the importer) or Strong's current form, so a lifter can move
// out as easily as in.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantorq/tracking.h"

namespace vantorq::import {

inline constexpr std::array<std::string_view, 12> VANTORQ_CSV_HEADER{
    "date", "exercise", "weight", "unit", "reps", "rpe", "kind", "week", "day", "set", "done", "note"};
inline constexpr std::array<std::string_view, 12> STRONG_CSV_HEADER{
    "Date", "Workout Name", "Duration", "Exercise Name", "Set Order",     "Weight",
    "Reps", "Distance",     "Seconds",  "Notes",         "Workout Notes", "RPE"};

enum class CsvFormat { vantorq, strong };

// The whole CSV text of `sets` (store order) with weights in `unit` ("lb" or "kg").
// Text cells that a spreadsheet would run as formulas carry a leading
// apostrophe (guard_formula, text.h), which the import of Vantorq's own form takes off.
// Vantorq: one row per set, in store order. Strong: the done sets with reps,
// one workout per date, sets numbered within each exercise of that date.
std::string csv_text(const std::vector<LogEntry>& sets, std::string_view unit, CsvFormat format);

// Writes csv_text to `path` whole or not at all (write_file_whole,
// output_file.h). Throws std::system_error on failure.
void write_csv(const std::filesystem::path& path, const std::vector<LogEntry>& sets, std::string_view unit,
               CsvFormat format);

}  // namespace vantorq::import
