/*
 * Checks the number, date and clock helpers on inputs where a small change would show: ties in
 * rounding, malformed text and the ends of months. The helpers are called directly with literal
 * values, and bad text must come back as an empty result, not an error. Only the clock test
 * touches shared state: it installs a fixed clock and must take it out again.
 */
#include <gtest/gtest.h>

#include "vantorq/clock.h"
#include "vantorq/util.h"

using namespace vantorq;

TEST(Rounding, HalfToEvenOnWholeNumbers) {
  struct Case {
    double in, out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {2.5000001, 3}, {184.4, 184}};
  for (auto c : cases) EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

TEST(Rounding, OneDecimalDecidedOnTheExactDouble) {
  // 75 * 0.75 = 56.25 exactly -> even neighbour 56.2; 65 * 0.93 is just above 60.45 -> 60.5.
  EXPECT_EQ(round1(75 * 0.75), 56.2);
  EXPECT_EQ(round1(65 * 0.93), 60.5);
  EXPECT_EQ(round1(0.05), 0.1);  // 0.05 is stored slightly above a half
  // 0.25 is stored exactly, so it is a true tie and goes to the even 0.2.
  EXPECT_EQ(round1(0.25), 0.2);
}

TEST(NumberFormat, GeneralFormat) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{185.0, "185"},          {7.5, "7.5"},       {0.0, "0"},      {-0.0, "0"}, {1234567, "1.23457e+06"},
               {12.3456789, "12.3457"}, {0.1 + 0.2, "0.3"}, {-3.25, "-3.25"}};
  // Six significant digits are kept: 1234567 switches to an exponent, and 0.1 + 0.2 loses its
  // stray last digits.
  for (auto c : cases) EXPECT_EQ(fmt_num(c.in), c.out) << c.in;
}

TEST(LenientInput, NumbersAboveZeroOnly) {
  EXPECT_EQ(parse_num(" 185 "), 185.0);
  EXPECT_EQ(parse_num("7.5"), 7.5);
  EXPECT_EQ(parse_num("1e2"), 100.0);
  // The whole text must be a finite decimal number above zero, so trailing letters, hex and
  // overflow such as 1e999 are refused.
  for (const char* bad : {"", "   ", "0", "-5", "abc", "12kg", "inf", "nan", "0x10", "1e999", "1..2"})
    EXPECT_FALSE(parse_num(bad).has_value()) << bad;
  EXPECT_EQ(parse_real("-2.5"), -2.5);
  EXPECT_EQ(parse_int(" 42 "), 42);
  EXPECT_FALSE(parse_int("4.2").has_value());
}

TEST(Dates, StrictIsoReadingAndArithmetic) {
  auto d = parse_date("2024-02-29");
  ASSERT_TRUE(d);
  EXPECT_EQ(iso_date(*d), "2024-02-29");
  EXPECT_EQ(iso_date(add_days(*d, 1)), "2024-03-01");
  EXPECT_EQ(days_between(*d, add_days(*d, -7)), -7);
  EXPECT_EQ(weekday_monday0(*parse_date("2026-12-14")), 0);  // a Monday
  EXPECT_EQ(parse_date(" 2024-02-29\t\n"), d);               // surrounding blanks are no part of it
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "20240101", "2024/01/01", "", "abcd-ef-gh",
                          "0000-01-01", "2024-02-29 x", " \t"})
    EXPECT_FALSE(parse_date(bad).has_value()) << bad;
}

TEST(Clock, StampIsTwentySevenCharactersUtc) {
  using namespace std::chrono;
  sys_days day = year{2026} / 12 / 15;
  FixedClock fixed(day + hours{9} + minutes{5} + seconds{7} + microseconds{42}, year{2026} / 12 / 15);
  set_clock(&fixed);
  EXPECT_EQ(utc_stamp(), "2026-12-15T09:05:07.000042Z");
  EXPECT_EQ(utc_stamp().size(), 27u);
  EXPECT_EQ(epoch_seconds(),
            duration_cast<seconds>((day + hours{9} + minutes{5} + seconds{7}).time_since_epoch()).count());
  // The fixed clock is a local object, so it must be uninstalled before the test returns.
  set_clock(nullptr);
  EXPECT_EQ(utc_stamp().size(), 27u);
}
