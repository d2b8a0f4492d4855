// Imported sets in the store: nothing doubled on a second import, all or
// nothing, deletions respected, remembered names, and the CSV round trip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/test_import_support.h"
#include "support/expect_throws.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/import/importer.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

using namespace vantorq::import;

// Runs whole imports against real databases in temporary directories. An export is read into a
// Preview, run_import applies it to a Store under the given ImportOptions, and the returned
// ImportSummary is then compared with what the store really holds. One Preview is often imported
// several times, so the later results depend on what the earlier calls left behind. The last tests
// go the other way as well, writing a store's sets as CSV and reading that back. This helper sets
// both units to pounds, for exports that name no unit themselves.
ImportOptions in_lb() {
  ImportOptions o;
  o.lifter_unit = Unit::lb;
  o.file_unit = Unit::lb;
  return o;
}

TEST(ImportStore, SecondImportAddsNothingAndDeletedSetsStayDeleted) {
  // Declared before the store, so it is destroyed after it: the directory object outlives the
  // database inside it. The same order is kept in the other tests.
  TempDir dir;
  Store store(dir / "data.db");
  const Preview p = read_import_file(fixture("strong_comma.csv"));
  ImportSummary first = run_import(store, p, in_lb());
  EXPECT_EQ(first.added, 4u);
  EXPECT_EQ(summary_line(first),
            "Imported 4 of 4 sets from Strong (2026-04-06 to 2026-04-06); skipped 2 rows: "
            "1 no reps (distance or time only), 1 rest timer");
  ImportSummary again = run_import(store, p, in_lb());
  EXPECT_EQ(again.added, 0u);
  EXPECT_EQ(again.present, 4u);
  // The first 43 characters run up to and including the space after the semicolon, so the
  // skipped-row part that follows is not compared here.
  EXPECT_EQ(summary_line(again).substr(0, 43), "Imported 0 of 4 sets: all already present; ");
  EXPECT_EQ(store.lifts().size(), 4u);

  // A set the lifter deleted is not brought back by importing the file again.
  store.delete_lift(*store.lifts().front().id);
  // The three remaining sets count as present and the removed one as deleted, so the store has to
  // remember a deletion, not merely lack the row.
  ImportSummary third = run_import(store, p, in_lb());
  EXPECT_EQ(third.added, 0u);
  EXPECT_EQ(third.deleted, 1u);
  EXPECT_EQ(store.lifts().size(), 3u);

  // Imported sets travel through the change feed like any other set.
  auto changes = store.changes();
  // An ASSERT, because the lines below index the first change.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes[0]["kind"], "lift");
  // rfind with position 0 can match only at the start, so this is a prefix test: the identity
  // starts with its origin, "imp:strong:".
  EXPECT_EQ(changes[0]["uid"].get<std::string>().rfind("imp:strong:", 0), 0u);
  EXPECT_EQ(changes[0]["data"]["kind"], "training");
  EXPECT_TRUE(changes[0]["data"]["week"].is_null());
}

TEST(ImportStore, MalformedRowsStopEverythingUnlessSkippedAndDryRunsWriteNothing) {
  TempDir dir;
  Store store(dir / "data.db");
  const Preview p = read_import_file(fixture("bad_row.csv"));
  // Reading the file succeeds even with the bad row. The error comes from run_import, and the two
  // good rows must not be stored either.
  expect_throws<ImportError>([&] { run_import(store, p, in_lb()); }, std::nullopt,
                             "Line 3: Reps 'five' is not a whole number. Nothing was imported.");
  EXPECT_TRUE(store.lifts().empty());

  ImportOptions dry = in_lb();
  dry.skip_bad = true;
  dry.dry_run = true;
  // A dry run gives the same counts as a real one, but the summary says "Would import" and neither
  // the sets nor the change feed may be touched.
  ImportSummary would = run_import(store, p, dry);
  EXPECT_EQ(would.added, 2u);
  EXPECT_EQ(summary_line(would),
            "Would import 2 of 2 sets from Strong (2026-04-06 to 2026-04-06); skipped 1 row: 1 malformed");
  EXPECT_TRUE(store.lifts().empty());
  EXPECT_TRUE(store.changes().empty());

  ImportOptions skip = in_lb();
  skip.skip_bad = true;
  // Both sets are added, not reported as present, which also shows that the dry run left no trace
  // of them.
  EXPECT_EQ(run_import(store, p, skip).added, 2u);
  EXPECT_EQ(store.lifts().size(), 2u);
}

TEST(ImportStore, UnitsMustBeGivenWhenTheFileDoesNotSay) {
  TempDir dir;
  Store store(dir / "data.db");
  const Preview p = read_import_file(fixture("strong_comma.csv"));
  ImportOptions o;
  // This export states no unit and the options give none, so the import must refuse before it
  // writes any set.
  EXPECT_THROW(run_import(store, p, o), ImportError);
  EXPECT_TRUE(store.lifts().empty());
}

TEST(ImportStore, TheLiftersChoicesOverTheBuiltInNames) {
  TempDir dir;
  Store store(dir / "data.db");
  ImportOptions o;
  o.lifter_unit = Unit::kg;
  // Keys are names in the file, values the names to store. Mapping a name to itself keeps the
  // file's spelling, so "Front Squat (Barbell)" stays as it is while "Zercher Squat" becomes
  // "Front Squat".
  o.mapping = {{"Zercher Squat", "Front Squat"}, {"Front Squat (Barbell)", "Front Squat (Barbell)"}};
  run_import(store, read_import_file(fixture("strong_quoted.csv")), o);
  std::vector<std::string> names;
  for (const auto& e : store.lifts()) names.push_back(e.exercise);
  EXPECT_EQ(names, (std::vector<std::string>{"Front Squat (Barbell)", "Front Squat (Barbell)", "Front Squat"}));
  EXPECT_EQ(parse_mapping(mapping_text(o.mapping)), o.mapping);
  // Text that cannot be parsed gives an empty mapping, not an exception.
  EXPECT_TRUE(parse_mapping("not json").empty());
  EXPECT_EQ(builtin_mapping("flat barbell bench press"), "Bench Press");
  EXPECT_EQ(builtin_mapping("SQUAT"), "Squat");
  // The built-in lookup ignores case, as the two lines above show, and returns an empty optional
  // for a name it does not know.
  EXPECT_FALSE(builtin_mapping("Zercher Squat"));
}

TEST(ImportStore, VantorqCsvRoundTripKeepsEverySet) {
  TempDir dir;
  std::vector<LogEntry> original;
  {
    Store a(dir / "a.db");
    a.set("units", "kg");
    LogEntry planned = logged_set("Squat", ymd(2025, 2, 3), 142.5, 5);
    planned.set_no = 1;
    planned.rpe = 8.5;
    // Not done and of kind "test", so the round trip has to carry both fields and not fall back on
    // a finished training set.
    LogEntry planned2 = logged_set("Box Squat", ymd(2025, 2, 3), 120, 3, {.kind = "test", .done = false});
    planned2.set_no = 2;
    a.save_workout(3, 1, {planned, planned2});
    a.add_lift(logged_set("Bench Press", ymd(2025, 1, 27), 100, 5, {.kind = "baseline"}));
    // The comma, the quotes and the line break in the note all need CSV quoting. Unquoted, they
    // would split the row into extra fields or lines.
    LogEntry noted = logged_set("Zercher, \"heavy\"", ymd(2025, 2, 4), 102.45, 6);
    noted.note = "first line\nsecond, with \"quotes\"";
    a.add_lift(noted);
    a.add_lift(logged_set("Box Jump", ymd(2025, 2, 4), 30, 3));
    original = a.lifts();
    write_csv(dir / "out.csv", original, "kg", CsvFormat::vantorq);
  }
  // No temporary file may be left beside the finished export.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.tmp"));
  Store b(dir / "b.db");
  ImportOptions o;
  o.lifter_unit = Unit::kg;
  const Preview p = read_import_file(dir / "out.csv");
  EXPECT_EQ(p.app, App::vantorq);
  // This format has its own unit column, so the lifter need not be asked.
  EXPECT_FALSE(p.needs_units());
  EXPECT_EQ(run_import(b, p, o).added, original.size());
  const auto copy = b.lifts();
  ASSERT_EQ(copy.size(), original.size());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    SCOPED_TRACE(i);
    const LogEntry &x = original[i], &y = copy[i];
    EXPECT_EQ(y.date, x.date);
    EXPECT_EQ(y.exercise, x.exercise);
    EXPECT_EQ(y.weight, x.weight);
    EXPECT_EQ(y.reps, x.reps);
    EXPECT_EQ(y.kind, x.kind);
    EXPECT_EQ(y.note, x.note);
    EXPECT_EQ(y.week, x.week);
    EXPECT_EQ(y.day, x.day);
    EXPECT_EQ(y.set_no, x.set_no);
    EXPECT_EQ(y.rpe, x.rpe);
    EXPECT_EQ(y.done, x.done);
  }
  // Planned sets keep their session identity, so saving that session later replaces them.
  EXPECT_EQ(b.workout(3, 1).size(), 2u);
  std::set<std::string> uids;
  for (const auto& c : b.changes()) uids.insert(c["uid"].get<std::string>());
  // The identity is built from week, day, exercise and set number: week 3, day 1, Squat, set 1.
  EXPECT_TRUE(uids.count("set:3:1:Squat:1"));
  EXPECT_TRUE(uids.count("set:3:1:Box Squat:2"));
  EXPECT_EQ(run_import(b, p, o).added, 0u);
}

TEST(ImportStore, ARepeatedSessionSetInOneFileIsAddedOnce) {
  TempDir dir;
  Store store(dir / "data.db");
  const std::string text =
      "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n"
      "2025-02-03,Squat,140,kg,5,,training,3,1,1,1,\n"
      "2025-02-03,Squat,140,kg,5,,training,3,1,1,1,\n";
  // Both rows share week 3, day 1, Squat and set 1. The first is added, and the second then counts
  // as present although the store was empty when the import began.
  ImportOptions o;
  o.lifter_unit = Unit::kg;
  ImportSummary sum = run_import(store, read_import(text), o);
  EXPECT_EQ(sum.added, 1u);
  EXPECT_EQ(sum.present, 1u);
  EXPECT_EQ(store.workout(3, 1).size(), 1u);
}

TEST(ImportStore, StrongExportReadsBackAsStrong) {
  TempDir dir;
  Store a(dir / "a.db");
  a.add_lift(logged_set("Squat", ymd(2025, 3, 1), 140, 5));
  // Deliberately identical to the set above. Both must survive the export, told apart only by
  // their set order, 1 and 2.
  a.add_lift(logged_set("Squat", ymd(2025, 3, 1), 140, 5));
  a.add_lift(logged_set("Squat", ymd(2025, 3, 2), 150, 3, {.done = false}));  // not done: not a Strong set
  const std::string text = csv_text(a.lifts(), "kg", CsvFormat::strong);
  // Lines end in CR LF, so the text before the first carriage return is the header.
  EXPECT_EQ(text.substr(0, text.find('\r')),
            "Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE");
  Preview p = read_import(text);
  EXPECT_EQ(p.app, App::strong);
  ASSERT_EQ(p.sets.size(), 2u);
  EXPECT_NE(text.find(",Squat,2,140,5,"), std::string::npos) << text;  // the second set of the day
  // The header has no unit column, so the weights alone do not tell kilograms from pounds.
  EXPECT_TRUE(p.needs_units());
}

}  // namespace
}  // namespace vantorq::testing
