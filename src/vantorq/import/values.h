#pragma once
// Reading the values of other apps' CSV files: numbers (decimal commas,
// floating-point noise), date-times (24- and 12-hour clocks, "8 Apr 2026,
// 16:50"), durations ("1h 3m") and weight units. Nothing here throws.

#include <optional>
#include <string>
#include <string_view>

#include "vantorq/util.h"

namespace vantorq::import {

enum class Unit { kg, lb };

// "kg" / "lb".
std::string_view unit_name(Unit u);
// "kg", "kgs", "kilograms" -> kg; "lb", "lbs", "pounds" -> lb (any case); else nullopt.
std::optional<Unit> parse_unit(std::string_view text);

// Exactly 0.45359237 kg to the pound.
inline constexpr double KG_PER_LB = 0.45359237;

// `weight` in `from` expressed in `to`, kept to two decimals (half to even on
// the exact value), so 149.99999999999997 is 150 and 100 lb is 45.36 kg.
double convert_weight(double weight, Unit from, Unit to);
// Two decimals, half to even on the exact value.
double round2(double x);
// The text "%.2f" prints for x (two decimals, half to even on the exact value).
std::string fixed2_text(double x);

// A number as the file writes it: blanks around ignored, an empty text is
// nullopt with `empty` set; `decimal_comma` also reads "102,5". Finite only.
struct NumberText {
  std::optional<double> value;
  bool empty = false;
};
NumberText read_number(std::string_view text, bool decimal_comma);

// A moment to the second, as written by the apps.
struct DateTime {
  Date date{};
  int hour = 0, minute = 0, second = 0;
  // "YYYY-MM-DD HH:MM:SS" (24-hour).
  std::string text() const;
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (also with "T"), a 12-hour clock with
// am/pm after a space, a no-break space or a narrow no-break space (U+202F),
// and "8 Apr 2026, 16:50" (English month abbreviation or full name).
std::optional<DateTime> parse_date_time(std::string_view text);

// "31m", "1h 3m", "45s", "1h", "3600" (seconds), "1:02:03"; nullopt otherwise.
std::optional<long long> parse_duration_seconds(std::string_view text);

// A literal backslash-n in a note stands for a line break; CRLF becomes LF.
std::string unescape_note(std::string_view text);

// 4690 -> "4,690".
std::string with_thousands(long long n);

}  // namespace vantorq::import
