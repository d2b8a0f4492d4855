#pragma once
// Number, text and date rules shared by the whole program. Nothing else
// re-implements them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantorq {

// A calendar date (proleptic Gregorian), written YYYY-MM-DD.
using Date = std::chrono::year_month_day;

// Round half to even to a whole number (ties go to the even neighbour).
double round_half_even(double x);

// Round half to even to one decimal place, decided on the exact binary value
// of x (65 * 0.93 -> 60.5, 75 * 0.75 -> 56.2).
double round1(double x);

// General number format: at most six significant digits, no trailing zeros,
// no trailing point (185.0 -> "185", 7.5 -> "7.5").
std::string fmt_num(double x);

// Whole number, rounded half to even, without any exponent ("233", "1234568").
std::string fmt_whole(double x);

// Lenient reading of a number typed by the lifter: surrounding blanks are
// ignored; anything that is not a finite number above 0 gives nullopt.
std::optional<double> parse_num(std::string_view text);

// Any finite number (zero and negatives allowed); whole text must parse.
std::optional<double> parse_real(std::string_view text);

// Whole number, whole text; nullopt otherwise.
std::optional<long long> parse_int(std::string_view text);

// Strict YYYY-MM-DD reading of a real calendar date (blanks around ignored).
std::optional<Date> parse_date(std::string_view text);

// YYYY-MM-DD.
std::string iso_date(const Date& d);

Date add_days(const Date& d, int days);
int days_between(const Date& from, const Date& to);  // to - from
int weekday_monday0(const Date& d);                  // Monday = 0 ... Sunday = 6

std::string trim(std::string_view text);

}  // namespace vantorq
