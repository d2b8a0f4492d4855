/*
 * Reads dates, clocks, units, durations and numbers from cell texts, and writes numbers and times
 * back as text. The small readers move a shared position forward: parse_date_time passes it from
 * day to month to year, then to read_clock, which must use up the rest. Text that doesn't fit
 * gives nullopt, or a NumberText without a value. fixed2_text and round2 both round through
 * hundredths and print what it declines, so they agree on the two decimals.
 */
#include "vantorq/import/values.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantorq::import {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads digits at `pos`; at least one and at most `max`.
std::optional<int> digits(std::string_view s, std::size_t& pos, int max) {
  // Stops after max digits even if more follow, so the caller must check what stands at pos. The
  // limits in use, at most 6, keep value far inside int.
  int value = 0, n = 0;
  while (pos < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return value;
}

bool valid_date(int y, int m, int d, Date& out) {
  Date date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
            std::chrono::day{static_cast<unsigned>(d)}};
  // ok() knows month lengths and leap years, so 29 Feb 2023 and 31 Apr fail, and out keeps its old
  // value.
  if (!date.ok()) return false;
  out = date;
  return true;
}

// Skips blanks: spaces, tabs, U+00A0 and U+202F.
void skip_blanks(std::string_view s, std::size_t& pos) {
  for (;;) {
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) {
      ++pos;
    } else if (s.substr(pos, 2) == "\xC2\xA0") {
      pos += 2;
    } else if (s.substr(pos, 3) == "\xE2\x80\xAF") {
      pos += 3;
    } else {
      return;
    }
  }
}

// "H:MM[:SS]" with an optional am/pm; the rest of `s` must be blank.
bool read_clock(std::string_view s, std::size_t pos, DateTime& dt) {
  auto h = digits(s, pos, 2);
  if (!h || pos >= s.size() || s[pos] != ':') return false;
  ++pos;
  auto m = digits(s, pos, 2);
  if (!m) return false;
  int sec = 0;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    auto sv = digits(s, pos, 2);
    if (!sv) return false;
    sec = *sv;
    // Fractions of a second are dropped.
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    }
  }
  skip_blanks(s, pos);
  int hour = *h;
  std::string rest = lower(s.substr(pos));
  if (rest == "am" || rest == "a.m." || rest == "pm" || rest == "p.m.") {
    if (hour < 1 || hour > 12) return false;
    const bool pm = rest[0] == 'p';
    // 12 wraps to 0 before the afternoon half is added: 12 am gives 0, 12 pm gives 12 and 3 pm
    // gives 15.
    hour = hour % 12 + (pm ? 12 : 0);
  } else if (rest == "z") {
    // UTC marker of ISO texts: the clock is taken as written.
  } else if (!rest.empty()) {
    return false;
  }
  // dt is written only after this last check, so a refused clock leaves it untouched. 24:00 and a
  // 60th second are refused.
  if (hour > 23 || *m > 59 || sec > 59) return false;
  dt.hour = hour;
  dt.minute = *m;
  dt.second = sec;
  return true;
}

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr std::array<std::string_view, 12> MONTHS{"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

std::string_view unit_name(Unit u) { return u == Unit::kg ? "kg" : "lb"; }

std::optional<Unit> parse_unit(std::string_view text) {
  const std::string t = lower(trim(text));
  if (t == "kg" || t == "kgs" || t == "kilogram" || t == "kilograms") return Unit::kg;
  if (t == "lb" || t == "lbs" || t == "pound" || t == "pounds") return Unit::lb;
  return std::nullopt;
}

namespace {

// x x 100 rounded to a whole number as the exact value of x rounds (half to
// even), or nullopt when x x 100 lies too close to a half for the product in
// doubles to tell, or x is too large: printing decides those.
std::optional<long long> hundredths(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 1e9) return std::nullopt;
  const double scaled = x * 100;  // off the exact product by less than 1e-5 here
  const double r = std::nearbyint(scaled);
  // 0.125 gives 12.5, exactly on a half, and 1.005 comes out a hair from 100.5. Both go to
  // printing, which works from the double's exact value and yields 0.12 and 1.00.
  if (std::fabs(scaled - r) > 0.4999) return std::nullopt;
  return static_cast<long long>(r);
}

}  // namespace

std::string fixed2_text(double x) {
  if (auto h = hundredths(x)) {
    // The sign comes from x, not from the rounded number, so -0.001 gives "-0.00", as printing
    // would.
    const bool negative = std::signbit(x);
    const unsigned long long n = static_cast<unsigned long long>(*h < 0 ? -*h : *h);
    std::string out = negative ? "-" : "";
    out += std::to_string(n / 100);
    out += '.';
    out += static_cast<char>('0' + n % 100 / 10);
    out += static_cast<char>('0' + n % 10);
    return out;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

double round2(double x) {
  double out;
  if (auto h = hundredths(x)) {
    out = static_cast<double>(*h) / 100;  // the double nearest to the two-decimal value
  } else {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    out = std::strtod(buf, nullptr);
  }
  return out == 0 ? 0.0 : out;  // no "-0"
}

double convert_weight(double weight, Unit from, Unit to) {
  // Weights already in the wanted unit are rounded too, so both paths return two decimals.
  if (from == to) return round2(weight);
  return round2(from == Unit::lb ? weight * KG_PER_LB : weight / KG_PER_LB);
}

NumberText read_number(std::string_view text, bool decimal_comma) {
  NumberText out;
  std::string t(trim_view(text));
  if (t.empty()) {
    out.empty = true;
    return out;
  }
  // A comma is taken as the decimal sign only if there is no point: "82,5" becomes 82.5, while
  // "1.234,5" keeps its comma and is refused below.
  if (decimal_comma && t.find(',') != std::string::npos && t.find('.') == std::string::npos)
    for (char& c : t)
      if (c == ',') c = '.';
  // from_chars accepts a leading minus but no plus.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "80kg" is no number. isfinite turns away "inf" and "nan",
  // which from_chars does read. Such a cell comes back without the empty mark that a blank one
  // gets.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return out;
  out.value = v;
  return out;
}

std::string DateTime::text() const {
  std::string out = iso_date(date);
  if (hour >= 0 && hour <= 99 && minute >= 0 && minute <= 99 && second >= 0 && second <= 99) {
    const int parts[] = {hour, minute, second};
    for (int i = 0; i < 3; ++i) {
      out += i == 0 ? ' ' : ':';
      out += static_cast<char>('0' + parts[i] / 10);
      out += static_cast<char>('0' + parts[i] % 10);
    }
    return out;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", hour, minute, second);
  return out + buf;
}

std::optional<DateTime> parse_date_time(std::string_view raw) {
  const std::string_view s = trim_view(raw);
  DateTime dt;
  std::size_t pos = 0;
  // A dash at index 4 picks the ISO form; the length test makes that index and the 10-character
  // cut valid. A shorter "2024-3-5" goes to the other form and fails there for want of a month
  // name.
  if (s.size() >= 10 && s[4] == '-') {
    // YYYY-MM-DD[( |T)clock]
    auto d = parse_date(s.substr(0, 10));
    if (!d) return std::nullopt;
    dt.date = *d;
    pos = 10;
    if (pos == s.size()) return dt;
    if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
    ++pos;
    skip_blanks(s, pos);
    if (!read_clock(s, pos, dt)) return std::nullopt;
    return dt;
  }
  // D Mon YYYY[,] clock
  auto day = digits(s, pos, 2);
  if (!day) return std::nullopt;
  skip_blanks(s, pos);
  std::size_t start = pos;
  while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
  const std::string month_text = lower(s.substr(start, pos - start));
  if (pos < s.size() && s[pos] == '.') ++pos;
  int month = 0;
  // Only the first three letters are compared, so Sep, Sept and September all give 9.
  for (std::size_t i = 0; i < MONTHS.size(); ++i)
    if (month_text.size() >= 3 && month_text.compare(0, 3, MONTHS[i]) == 0) month = static_cast<int>(i) + 1;
  if (month == 0) return std::nullopt;
  skip_blanks(s, pos);
  auto year = digits(s, pos, 4);
  if (!year || *year < 1000) return std::nullopt;
  if (!valid_date(*year, month, *day, dt.date)) return std::nullopt;
  if (pos < s.size() && s[pos] == ',') ++pos;
  skip_blanks(s, pos);
  if (pos == s.size()) return dt;
  if (!read_clock(s, pos, dt)) return std::nullopt;
  return dt;
}

std::optional<long long> parse_duration_seconds(std::string_view raw) {
  const std::string s = trim(raw);
  if (s.empty()) return std::nullopt;
  // A bare whole number is taken as seconds. A negative one falls through and is refused at its
  // minus sign.
  if (auto whole = parse_int(s); whole && *whole >= 0) return *whole;
  if (s.find(':') != std::string::npos) {
    long long total = 0;
    std::size_t pos = 0;
    int parts = 0;
    // pos may equal the size here, so that a trailing colon, as in "12:", reaches digits and is
    // refused. Each part multiplies the total by 60 first: "1:02:03" gives 1, 62, then 3723.
    while (pos <= s.size()) {
      auto v = digits(s, pos, 4);
      if (!v) return std::nullopt;
      total = total * 60 + *v;
      ++parts;
      if (pos == s.size()) break;
      if (s[pos] != ':') return std::nullopt;
      ++pos;
    }
    if (parts < 2 || parts > 3) return std::nullopt;
    return total;
  }
  long long total = 0;
  std::size_t pos = 0;
  bool any = false;
  while (pos < s.size()) {
    skip_blanks(s, pos);
    if (pos == s.size()) break;
    auto v = digits(s, pos, 6);
    // Each number needs its letter directly after it: "1h 5m 30s" adds up to 3930, while "1h 30"
    // is refused.
    if (!v || pos >= s.size()) return std::nullopt;
    const char u = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos++])));
    if (u == 'h') total += *v * 3600LL;
    else if (u == 'm') total += *v * 60LL;
    else if (u == 's') total += *v;
    else return std::nullopt;
    any = true;
  }
  if (!any) return std::nullopt;
  return total;
}

std::string unescape_note(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a CRLF pair is dropped; the LF is copied on the next pass. A backslash not
    // followed by n stays as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CRLF inside quotes
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string with_thousands(long long n) {
  std::string digits_text = std::to_string(n < 0 ? -n : n);
  std::string out;
  const int len = static_cast<int>(digits_text.size());
  for (int i = 0; i < len; ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets them at i = 1
    // and i = 4. The i > 0 test keeps 123456 from starting with one.
    if (i > 0 && (len - i) % 3 == 0) out += ',';
    out += digits_text[static_cast<std::size_t>(i)];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace vantorq::import
