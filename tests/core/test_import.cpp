// Reading other apps' CSV exports: values, quoting, and every fixture of
// tests/data/import turned into logged sets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/test_import_support.h"
#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/import/csv.h"
#include "vantorq/import/importer.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

using namespace vantorq::import;

// Follows an import from single values up to logged sets. The value tests pin dates, numbers,
// units, durations and rounding; the CSV test pins how text is cut into records with their line
// numbers. The fixture tests then read whole exports into a Preview, which holds sets, origins,
// identities, skipped counts and bad rows, and pass it with the lifter's options to run_import,
// which writes to a store. Reading needs no store, so several tests stop at the Preview.
TEST(ImportValues, DateTimesOfEveryForm) {
  struct Case {
    const char* text;
    const char* expected;  // "" when it must be refused
  } cases[] = {
      {"2026-04-08 16:50:12", "2026-04-08 16:50:12"},
      {"2026-04-08 4:50:12 PM", "2026-04-08 16:50:12"},
      {"2026-04-08 4:50 pm", "2026-04-08 16:50:00"},
      {"2026-04-08 9:05\xE2\x80\xAF"
       "am",
       "2026-04-08 09:05:00"},
      {"2026-04-08 12:05\xC2\xA0"
       "AM",
       "2026-04-08 00:05:00"},
      {"2026-04-08 12:30 PM", "2026-04-08 12:30:00"},
      {"8 Apr 2026, 16:50", "2026-04-08 16:50:00"},
      {"28 Sept 2025, 07:05", "2025-09-28 07:05:00"},
      {"2026-04-08", "2026-04-08 00:00:00"},
      {"2026-04-08T16:50:12Z", "2026-04-08 16:50:12"},
      {"2026-02-30 10:00:00", ""},
      {"2026-04-08 13:00 PM", ""},
      {"2026-04-08 25:00:00", ""},
      {"8 Foo 2026, 16:50", ""},
      {"yesterday", ""},
  };
  // Twelve-hour clocks are the delicate part: 12:05 AM is 00:05, 12:30 PM stays 12:30, and 13:00
  // PM is refused. A no-break space, wide or narrow, may stand before am or pm. Missing seconds
  // become 00, a missing time becomes midnight, and a trailing Z leaves the clock time unshifted.
  // The literals are split after the byte escapes because a following "a" or "A" would be read as
  // another hex digit.
  for (const auto& c : cases) {
    auto dt = parse_date_time(c.text);
    if (*c.expected == 0) {
      EXPECT_FALSE(dt) << c.text;
    } else {
      ASSERT_TRUE(dt) << c.text;
      EXPECT_EQ(dt->text(), c.expected) << c.text;
    }
  }
}

TEST(ImportValues, NumbersUnitsAndDurations) {
  // The second argument says whether a comma is the decimal mark; without it the same text is
  // refused, not read as 1025.
  EXPECT_EQ(*read_number(" 102,5 ", true).value, 102.5);
  EXPECT_FALSE(read_number("102,5", false).value);
  // Blank is reported apart from unreadable, so an empty cell need not count as an error.
  EXPECT_TRUE(read_number("  ", false).empty);
  EXPECT_FALSE(read_number("abc", false).value);
  // Exact pound, two decimals, never the plate increment; float noise is gone.
  EXPECT_EQ(convert_weight(149.99999999999997, Unit::lb, Unit::lb), 150);
  // 100 x 0.45359237 = 45.359237, which is kept as 45.36.
  EXPECT_EQ(convert_weight(100, Unit::lb, Unit::kg), 45.36);
  EXPECT_EQ(convert_weight(102.5, Unit::kg, Unit::lb), 225.97);
  EXPECT_EQ(convert_weight(140, Unit::kg, Unit::lb), 308.65);
  EXPECT_EQ(parse_unit("kgs"), Unit::kg);
  EXPECT_EQ(parse_unit("LBS"), Unit::lb);
  EXPECT_FALSE(parse_unit("stone"));
  EXPECT_EQ(parse_duration_seconds("31m"), 1860);
  EXPECT_EQ(parse_duration_seconds("1h 3m"), 3780);
  EXPECT_EQ(parse_duration_seconds("0:20:00"), 1200);
  // A bare number counts as seconds; 0:20:00 is read as hours, minutes and seconds.
  EXPECT_EQ(parse_duration_seconds("3720"), 3720);
  EXPECT_FALSE(parse_duration_seconds("soon"));
  // Here the input holds a backslash and the letter n, two characters that become one line break.
  EXPECT_EQ(unescape_note("a\\nb"), "a\nb");
  EXPECT_EQ(unescape_note("a\r\nb"), "a\nb");
  EXPECT_EQ(with_thousands(4690), "4,690");
  EXPECT_EQ(with_thousands(100000), "100,000");
  EXPECT_EQ(with_thousands(999), "999");
}

TEST(ImportCsv, QuotingLineNumbersAndLineEnds) {
  const std::string text =
      "\xEF\xBB\xBF"
      "a;b\r\n\"x;1\";\"two\r\nlines\"\r\n\r\n\"say \"\"hi\"\"\";3";  // no final line break
  std::vector<std::pair<int, std::vector<std::string>>> records;
  // The separator is worked out from the text and returned; the callback gets the line on which
  // each record starts.
  const char sep = read_csv(text, [&](int line, const std::vector<std::string>& f) { records.emplace_back(line, f); });
  EXPECT_EQ(sep, ';');
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].second, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(records[1].first, 2);
  EXPECT_EQ(records[1].second, (std::vector<std::string>{"x;1", "two\r\nlines"}));
  EXPECT_EQ(records[2].first, 5);
  EXPECT_EQ(records[2].second, (std::vector<std::string>{"say \"hi\"", "3"}));

  EXPECT_THROW(read_csv("a,b\n1,\"open\n", [](int, const auto&) {}), CsvError);
  // Text straight after a closing quote is an error, reported with the line of the record.
  if (auto e = expect_throws<CsvError>([] { read_csv("a,b\n1,2\n\"x\"y,3\n", [](int, const auto&) {}); })) {
    EXPECT_EQ(e->line(), 3);
  }
  // Quotes are added only where the text needs them, and inner quotes are doubled.
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// One logged set as the store must return it, with its weight already in the lifter's unit.
struct Expected {
  const char* exercise;
  double weight;
  int reps;
  const char* note;
  Date date;
};

// One import run and its whole outcome. The skipped map goes from reason to number of rows, and
// sets must stand in the order in which the store lists them.
struct FixtureCase {
  const char* file;
  App app;
  Unit lifter;
  std::optional<Unit> assumed;  // what the lifter says when the file doesn't
  std::map<std::string, std::size_t> skipped;
  std::vector<Expected> sets;
};

// The quick two-decimal paths give exactly what printing with "%.2f" gives
// (identities are made from that text, so it must never change), ties and
// values just beside them included.
TEST(ImportValues, TwoDecimalsAsPrintingGivesThem) {
  std::vector<double> values{0.0,    -0.0,        0.005,  0.015,         0.125,     0.375,
                             2.675,  1.005,       -0.001, -0.004999,     -2.675,    149.99999999999997,
                             1e9,    -1e9,        1e15,   123456789.125, 45.359237, 0.45359237 * 100,
                             1e-300, 5e-3 + 1e-17};
  // Dividing by 8 yields values such as 0.125 that are exact ties in binary, and the i % 7 part
  // moves others off them. Scaling by KG_PER_LB gives the long fractions of real conversions. The
  // multiples of 1/200 are the half-cent borders, taken one representable step below and above,
  // where a shortcut would round the wrong way first.
  for (int i = 0; i < 200000; ++i) {
    const double base = (i - 100000) / 8.0 + (i % 7) * 0.001;
    values.push_back(base);
    values.push_back(base * KG_PER_LB);
    values.push_back(base / KG_PER_LB);
    values.push_back(std::nextafter(i / 200.0, 0.0));
    values.push_back(std::nextafter(i / 200.0, 1e9));
  }
  for (double x : values) {
    // Room for the longest double: "%.2f" can print 309 digits before the point.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    ASSERT_EQ(fixed2_text(x), buf) << x;
    double printed = std::strtod(buf, nullptr);
    if (printed == 0) printed = 0.0;
    ASSERT_EQ(round2(x), printed) << x;
    // Comparing with == can't tell -0.0 from 0.0, so the sign is tested apart: -0.001 prints as
    // "-0.00", but round2 must return plain zero.
    ASSERT_FALSE(std::signbit(round2(x)) && round2(x) == 0) << x;
  }
}

TEST(ImportFixtures, EveryFormatAndQuirkBecomesTheRightSets) {
  const std::string timed = "no reps (distance or time only)";
  // The same comma file runs for a kg and a lb lifter: 225 lb is stored as 102.06 for the first
  // and stays 225 for the second. Repeated identical sets are listed twice on purpose, since each
  // was performed and must be kept.
  const std::vector<FixtureCase> cases{
      {"strong_comma.csv",
       App::strong,
       Unit::kg,
       Unit::lb,
       {{"rest timer", 1}, {timed, 1}},
       {{"Squat", 102.06, 5, "felt good\nbar speed ok", ymd(2026, 4, 6)},
        {"Squat", 102.06, 5, "", ymd(2026, 4, 6)},
        {"Bench Press", 68.04, 8, "", ymd(2026, 4, 6)},
        {"Pull Up", 0, 10, "", ymd(2026, 4, 6)}}},
      {"strong_comma.csv",
       App::strong,
       Unit::lb,
       Unit::lb,
       {{"rest timer", 1}, {timed, 1}},
       {{"Squat", 225, 5, "felt good\nbar speed ok", ymd(2026, 4, 6)},
        {"Squat", 225, 5, "", ymd(2026, 4, 6)},
        {"Bench Press", 150, 8, "", ymd(2026, 4, 6)},
        {"Pull Up", 0, 10, "", ymd(2026, 4, 6)}}},
      {"strong_old.csv",
       App::strong,
       Unit::lb,
       Unit::lb,
       {},
       {{"Deadlift", 315, 3, "", ymd(2026, 4, 8)},
        {"Overhead Press", 95, 8, "", ymd(2026, 4, 9)},
        {"Overhead Press", 95, 8, "", ymd(2026, 4, 9)}}},
      {"strong_semicolon.csv",
       App::strong,
       Unit::lb,
       std::nullopt,
       {{timed, 1}},
       {{"Bench Press", 225.97, 5, "", ymd(2026, 3, 2)}, {"Bench Press", 225, 3, "", ymd(2026, 3, 2)}}},
      {"strong_quoted.csv",
       App::strong,
       Unit::kg,
       std::nullopt,
       {},
       {{"Front Squat", 60, 5, "warm-up", ymd(2026, 2, 10)},
        {"Front Squat", 100.5, 3, "belt; wraps\nsecond line", ymd(2026, 2, 10)},
        {"Zercher Squat", 80, 6, "", ymd(2026, 2, 10)}}},
      {"hevy_kg.csv",
       App::hevy,
       Unit::kg,
       std::nullopt,
       {{timed, 1}},
       {{"Bench Press", 60, 8, "warmup", ymd(2026, 4, 8)},
        {"Bench Press", 100, 5, "pause on chest", ymd(2026, 4, 8)},
        {"Bench Press", 80, 10, "", ymd(2026, 4, 8)},
        {"Bench Press", 80, 10, "", ymd(2026, 4, 8)}}},
      {"hevy_lbs.csv",
       App::hevy,
       Unit::kg,
       std::nullopt,
       {},
       {{"Squat", 142.88, 5, "", ymd(2026, 1, 12)}, {"Squat", 102.06, 8, "dropset", ymd(2026, 1, 12)}}},
      {"fitnotes.csv",
       App::fitnotes,
       Unit::kg,
       std::nullopt,
       {{timed, 1}},
       {{"Bench Press", 100, 5, "", ymd(2025, 11, 3)},
        {"Bench Press", 100, 5, "", ymd(2025, 11, 3)},
        {"Squat", 142.88, 5, "last set, grindy", ymd(2025, 11, 3)}}},
      {"fitnotes_old.csv",
       App::fitnotes,
       Unit::lb,
       std::nullopt,
       {},
       {{"Deadlift", 405, 1, "", ymd(2019, 5, 1)}, {"Romanian Deadlift", 225, 8, "", ymd(2019, 5, 1)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new store for each case, since one file appears twice and its sets would otherwise count
    // as already present.
    TempDir dir;
    Store store(dir / "data.db");
    Preview p = read_import_file(fixture(c.file));
    EXPECT_EQ(p.app, c.app);
    EXPECT_EQ(p.skipped, c.skipped);
    EXPECT_TRUE(p.bad.empty());
    // The unit has to be asked for exactly when the case supplies one; files that name their units
    // must not ask.
    EXPECT_EQ(p.needs_units(), c.assumed.has_value());
    // A std::set drops repeats, so equal sizes prove that even two identical sets got different
    // identities.
    EXPECT_EQ(std::set<std::string>(p.uids.begin(), p.uids.end()).size(), p.sets.size()) << "identities collide";
    ImportOptions o;
    o.lifter_unit = c.lifter;
    o.file_unit = c.assumed;
    ImportSummary sum = run_import(store, p, o);
    EXPECT_EQ(sum.added, c.sets.size());
    const auto logged = store.lifts();
    // Stops here on a wrong count, because the loop below uses the same index in both lists.
    ASSERT_EQ(logged.size(), c.sets.size());
    for (std::size_t i = 0; i < logged.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(logged[i].exercise, c.sets[i].exercise);
      // Exact comparison works because converted weights are rounded to the double nearest the
      // two-decimal number.
      EXPECT_EQ(logged[i].weight, c.sets[i].weight);
      EXPECT_EQ(logged[i].reps, c.sets[i].reps);
      EXPECT_EQ(logged[i].note, c.sets[i].note);
      EXPECT_EQ(logged[i].date, c.sets[i].date);
      // Imported history belongs to no programme week or day, and counts as done training.
      EXPECT_EQ(logged[i].kind, "training");
      EXPECT_FALSE(logged[i].week);
      EXPECT_FALSE(logged[i].day);
      EXPECT_TRUE(logged[i].done);
    }
  }
}

TEST(ImportFixtures, ClocksRpeAndUnitsAsTheFileGivesThem) {
  Preview old = read_import_file(fixture("strong_old.csv"));
  ASSERT_EQ(old.sets.size(), 3u);
  EXPECT_EQ(old.origins[0].start.text(), "2026-04-08 16:50:12");
  // The origins run parallel to the sets, and start keeps the time of day that the logged date
  // drops.
  EXPECT_EQ(old.origins[1].start.text(), "2026-04-09 09:05:00");
  EXPECT_EQ(old.origins[2].start.text(), "2026-04-09 00:05:00");
  EXPECT_EQ(old.origins[0].line, 2);

  Preview semi = read_import_file(fixture("strong_semicolon.csv"));
  EXPECT_EQ(semi.sets[1].rpe, 7.5);
  EXPECT_FALSE(semi.file_unit());  // kg and lbs rows
  Preview quoted = read_import_file(fixture("strong_quoted.csv"));
  EXPECT_EQ(quoted.file_unit(), Unit::kg);
  EXPECT_EQ(quoted.origins[2].line, 5);  // after a note spanning two lines
  Preview hevy = read_import_file(fixture("hevy_kg.csv"));
  EXPECT_EQ(hevy.sets[1].rpe, 8.5);
  EXPECT_EQ(hevy.origins[0].start.text(), "2026-04-08 16:50:00");
  EXPECT_EQ(read_import_file(fixture("fitnotes_old.csv")).file_unit(), Unit::lb);
}

TEST(ImportFixtures, UnknownFilesAndBadRowsAreNamed) {
  if (auto e = expect_throws<ImportError>([] { read_import_file(fixture("unknown.csv")); })) {
    // Only parts of the message are compared, so the wording around the header names may change.
    const std::string m = e->what();
    EXPECT_NE(m.find("when, what, how much"), std::string::npos) << m;
    EXPECT_NE(m.find("Exercise Name, Set Order"), std::string::npos) << m;
    EXPECT_NE(m.find("exercise_title"), std::string::npos) << m;
  }
  // Asked for the wrong app: said so.
  EXPECT_THROW(read_import_file(fixture("hevy_kg.csv"), App::fitnotes), ImportError);
  // A quoting error must be catchable as ImportError, so callers of the importer need no separate
  // handler for it.
  EXPECT_THROW(read_import_file(fixture("broken_quote.csv")), ImportError);
  EXPECT_THROW(read_import("", std::nullopt), ImportError);

  // A bad row does not stop the reading: it is recorded with its line and reason, and the two good
  // rows are kept.
  Preview p = read_import_file(fixture("bad_row.csv"));
  ASSERT_EQ(p.bad.size(), 1u);
  EXPECT_EQ(p.bad[0].line, 3);
  EXPECT_EQ(p.bad[0].reason, "Reps 'five' is not a whole number");
  EXPECT_EQ(p.sets.size(), 2u);
}

TEST(ImportFixtures, AssistedSetsAndSetTypes) {
  const std::string text =
      "Date,Workout Name,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE\n"
      "2026-01-05 10:00:00,A,Pull Up (Assisted),1,-20,8,0,0,,,\n"
      "2026-01-05 10:00:00,A,Squat (Barbell),D,100,8,0,0,,,\n"
      "2026-01-05 10:00:00,A,Squat (Barbell),X,100,8,0,0,,,\n";
  Preview p = read_import(text);
  ASSERT_EQ(p.sets.size(), 2u);
  // A negative weight on an assisted exercise means help, not load: -20 becomes weight 0 and the
  // 20 moves into the note.
  EXPECT_EQ(p.sets[0].weight, 0);
  EXPECT_EQ(p.sets[0].note, "assistance 20");
  // D in Set Order is a known set type and becomes a note, while X is neither a number nor a known
  // type, so its row is bad.
  EXPECT_EQ(p.sets[1].note, "drop set");
  ASSERT_EQ(p.bad.size(), 1u);
  EXPECT_EQ(p.bad[0].reason, "Set Order 'X' is not a set number");
}

}  // namespace
}  // namespace vantorq::testing
