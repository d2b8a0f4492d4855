/*
 * Reads, rounds and prints numbers and calendar dates. The parsers trim the text, demand that all
 * of what remains fits the format, and report failure as nullopt instead of throwing. Date
 * arithmetic converts to a day count and back, so it expects valid dates such as parse_date
 * returns.
 */
#include "vantorq/util.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantorq {

using namespace std::chrono;

// Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
double round_half_even(double x) { return std::nearbyint(x); }

double round1(double x) {
  // Goes through text because multiplying by 10 first could itself round and create a tie that x
  // does not have.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return std::strtod(buf, nullptr);
}

std::string fmt_whole(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", round_half_even(x));
  return buf;
}

std::string fmt_num(double x) {
  if (x == 0) return "0";  // also turns -0 into "0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

std::string trim(std::string_view text) {
  const char* ws = " \t\r\n\f\v";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

std::optional<double> parse_real(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  // Decimal notation only: no hexadecimal, no "inf"/"nan" words.
  for (char c : t) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The end check rejects text made of permitted characters that is not one number, such as "1-2"
  // or "1e". An overflow such as "1e999" becomes infinity and is refused too.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> parse_num(std::string_view text) {
  auto v = parse_real(text);
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

std::optional<long long> parse_int(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // A sign with no digits is not a number.
  if (i == t.size()) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  // strtoll clamps on overflow, so without this test an oversized number would pass as the largest
  // long long.
  if (errno == ERANGE) return std::nullopt;
  return v;
}

std::optional<Date> parse_date(std::string_view text) {
  // Trimmed in place: the store reads a date for every logged set.
  const char* ws = " \t\r\n\f\v";
  const auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view t = text.substr(b, text.find_last_not_of(ws) - b + 1);
  // The exact length is tested first, which keeps the fixed indexes below in range.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
  auto digits = [&t](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from; i < from + count; ++i) n = n * 10 + (t[i] - '0');
    return n;
  };
  const int y = digits(0, 4);
  const auto m = static_cast<unsigned>(digits(5, 2));
  const auto d = static_cast<unsigned>(digits(8, 2));
  Date date{year{y}, month{m}, day{d}};
  // ok() refuses days the month lacks, such as 2023-02-29; year 0000 is refused separately.
  if (!date.ok() || y < 1) return std::nullopt;
  return date;
}

std::string iso_date(const Date& d) {
  const int y = static_cast<int>(d.year());
  const unsigned m = static_cast<unsigned>(d.month()), day = static_cast<unsigned>(d.day());
  if (y >= 0 && y <= 9999 && m <= 99 && day <= 99) {
    // The common case without the cost of formatted printing (imports write it for every set).
    std::string out = "0000-00-00";
    // Each digit is picked by division: 2024 gives 2, 0, 2 and 4.
    out[0] = static_cast<char>('0' + y / 1000);
    out[1] = static_cast<char>('0' + y / 100 % 10);
    out[2] = static_cast<char>('0' + y / 10 % 10);
    out[3] = static_cast<char>('0' + y % 10);
    out[5] = static_cast<char>('0' + m / 10);
    out[6] = static_cast<char>('0' + m % 10);
    out[8] = static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    return out;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, day);
  return buf;
}

// Counting in days carries over month ends and leap years: 2024-02-28 plus 2 is 2024-03-01.
Date add_days(const Date& d, int n) { return Date{sys_days{d} + days{n}}; }

int days_between(const Date& from, const Date& to) { return static_cast<int>((sys_days{to} - sys_days{from}).count()); }

int weekday_monday0(const Date& d) {
  unsigned iso = weekday{sys_days{d}}.iso_encoding();  // Monday = 1 ... Sunday = 7
  return static_cast<int>(iso) - 1;
}

}  // namespace vantorq
