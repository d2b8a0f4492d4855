// What an import lets into the store: only what the store keeps (ranges,
// kinds, text limits, UTF-8), files of older encodings read with a notice,
// messages that show a field safely, and files read piece by piece.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "core/test_import_support.h"
#include "support/expect_throws.h"
#include "support/temp_dir.h"
#include "vantorq/import/csv.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/import/importer.h"
#include "vantorq/storage.h"

// Counts the bytes the program allocates, to show that reading a file does
// not cost memory per line.
namespace {
// Pins what an import accepts and what it turns away, mostly by passing small texts to read_import
// and comparing the sets, bad rows and reasons in the Preview. Other tests feed a CsvReader byte
// by byte, read a huge blank file, and send exported text back through the reader. This counter
// serves the huge file: the replaced operator new adds to it for the whole test program. It is
// atomic because allocations may come from several threads, and it only grows, so a test compares
// two readings.
std::atomic<long long> import_rules_allocated{0};
}
// The default array form calls this one, so arrays are counted too. Freed memory is not
// subtracted, which makes the count a total of requests, not of memory in use.
void* operator new(std::size_t n) {
  import_rules_allocated += static_cast<long long>(n);
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from malloc must go back through free, so each delete form is replaced along with new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The library's temporary buffers (stable_sort) take the nothrow form: it must come from the same heap.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  import_rules_allocated += static_cast<long long>(n);
  // This form reports failure by returning null instead of throwing.
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vantorq::testing {
namespace {

using namespace vantorq::import;

const std::string OWN_HEADER = "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n";

TEST(ImportRules, OwnFormatRowsOutsideWhatTheStoreKeepsAreMalformed) {
  struct Case {
    const char* row;
    const char* reason;  // "" when the row is a set
  } cases[] = {
      {"2025-02-03,Squat,140,kg,5,,training,52,2,1,1,", ""},
      {"2025-02-03,Squat,140,kg,5,,training,0,0,2147483647,1,", ""},
      {"2025-02-03,Squat,140,kg,5,,training,60,0,1,1,", "week '60' is not a whole number from 0 to 52"},
      {"2025-02-03,Squat,140,kg,5,,training,3,5,1,1,", "day '5' is not a whole number from 0 to 2"},
      {"2025-02-03,Squat,140,kg,5,,training,3,0,0,1,", "set '0' is not a whole number from 1 to 2,147,483,647"},
      {"2025-02-03,Squat,140,kg,5,,warm-up,3,0,1,1,", "kind 'warm-up' is not training, test or baseline"},
      {"2025-02-03,Squat,1e308,kg,5,,training,,,,1,", "weight '1e308' is out of range (at most 100,000)"},
      {"2025-02-03,Squat,-5,kg,5,,training,,,,1,", "weight '-5' is below 0"},
  };
  // The first two rows sit on the limits, week 52 with day 2 and week 0 with day 0 and the largest
  // 32-bit set number, and must pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Preview p = read_import(OWN_HEADER + "2025-02-03,Bench Press,100,kg,5,,training,,,,1,\n" + c.row + "\n");
    if (*c.reason == 0) {
      EXPECT_EQ(p.sets.size(), 2u);
      EXPECT_TRUE(p.bad.empty());
    } else {
      ASSERT_EQ(p.bad.size(), 1u);
      EXPECT_EQ(p.bad[0].line, 3);
      EXPECT_EQ(p.bad[0].reason, c.reason);
    }
  }
  // Every other format's weights are bounded too, so no conversion overflows.
  Preview strong = read_import(
      "Date,Workout Name,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE\n"
      "2026-01-05 10:00:00,A,Squat,1,1e308,5,0,0,,,\n");
  ASSERT_EQ(strong.bad.size(), 1u);
  // The message uses the column's own spelling, "Weight" here and "weight" in the program's own
  // format.
  EXPECT_EQ(strong.bad[0].reason, "Weight '1e308' is out of range (at most 100,000)");
}

TEST(ImportRules, OwnFormatKeepsTheFilesNamesInRowAndIdentity) {
  TempDir dir;
  Store store(dir / "data.db");
  ImportOptions o;
  o.lifter_unit = Unit::lb;
  // The mapping must have no effect: the program's own format carries final names, so neither the
  // mapping nor the usual shortening of "(Barbell)" applies.
  o.mapping = {{"Back Squat (Barbell)", "Front Squat"}};
  const Preview p = read_import(OWN_HEADER + "2025-02-03,Back Squat (Barbell),225,lb,5,,training,5,0,1,1,\n");
  EXPECT_EQ(run_import(store, p, o).added, 1u);
  ASSERT_EQ(store.lifts().size(), 1u);
  EXPECT_EQ(store.lifts()[0].exercise, "Back Squat (Barbell)");
  const auto changes = store.changes();
  ASSERT_EQ(changes.size(), 1u);
  // The identity is built from week, day, exercise and set number, here 5, 0, the name and 1. A
  // renamed exercise would give another identity, and the same set could then be stored twice.
  EXPECT_EQ(changes[0]["uid"], "set:5:0:Back Squat (Barbell):1");
  EXPECT_EQ(changes[0]["data"]["exercise"], "Back Squat (Barbell)");
}

TEST(ImportRules, TextLimitsCountCharactersNotBytes) {
  // Both texts are exactly at their limits; the later rows go one character past, with an "x" on
  // the name and a "!" on the note.
  const std::string e100(100, 'e'), note2000 = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "\xC3\xA9";  // é: 2,000 characters in 4,000 bytes
    return s;
  }();
  Preview p = read_import(OWN_HEADER + "2025-02-03," + e100 + ",100,kg,5,,training,,,,1," + note2000 + "\n" +
                          "2025-02-03," + e100 + "x,100,kg,5,,training,,,,1,\n" +
                          "2025-02-03,Squat,100,kg,5,,training,,,,1," + note2000 + "!\n");
  ASSERT_EQ(p.sets.size(), 1u);
  EXPECT_EQ(p.sets[0].note, note2000);
  ASSERT_EQ(p.bad.size(), 2u);
  EXPECT_EQ(p.bad[0].line, 3);
  EXPECT_EQ(p.bad[0].reason, "the exercise name is 101 characters long (at most 100)");
  EXPECT_EQ(p.bad[1].line, 4);
  EXPECT_EQ(p.bad[1].reason, "the note is 2,001 characters long (at most 2,000)");
}

TEST(ImportRules, FilesThatAreNotUtf8) {
  const std::string fitnotes = "Date,Exercise,Category,Weight,Weight Unit,Reps,Distance,Distance Unit,Time,Comment\n";
  const std::string cp1252 = fitnotes + "2025-11-03,Squat,Legs,100,kgs,5,,,,plain\n" +
                             "2025-11-03,D\xE9velopp\xE9,Chest,80,kgs,5,,,,\x80 \x93ok\x94\n";
  // Not UTF-8 and no UTF-8 before it: the whole file is Windows-1252, said so.
  Preview guessed = read_import(cp1252);
  ASSERT_EQ(guessed.sets.size(), 2u);
  EXPECT_TRUE(guessed.encoding_guessed);
  EXPECT_EQ(guessed.encoding, Encoding::windows_1252);
  EXPECT_NE(guessed.encoding_notice().find("Windows-1252"), std::string::npos);
  EXPECT_EQ(guessed.sets[1].exercise, "D\xC3\xA9velopp\xC3\xA9");
  EXPECT_EQ(guessed.sets[1].note, "\xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D");  // € “ok”

  Preview latin = read_import(cp1252, std::nullopt, {}, Encoding::latin_1);
  EXPECT_FALSE(latin.encoding_guessed);
  // The same bytes read differently: 0x80 is the euro sign in Windows-1252 but the control
  // character U+0080 in Latin-1.
  EXPECT_EQ(latin.sets[1].note, "\xC2\x80 \xC2\x93ok\xC2\x94");

  // UTF-8 asked for, or UTF-8 seen before: the row is malformed, with its line.
  Preview strict = read_import(cp1252, std::nullopt, {}, Encoding::utf8);
  ASSERT_EQ(strict.bad.size(), 1u);
  EXPECT_EQ(strict.bad[0].line, 3);
  // Searching backwards from position 0 tests only the start of the text. Columns count from 1, so
  // column 2 is the exercise.
  EXPECT_EQ(strict.bad[0].reason.rfind("column 2 is not UTF-8 text (byte 0xE9)", 0), 0u) << strict.bad[0].reason;
  Preview mixed =
      read_import(fitnotes + "2025-11-03,Caf\xC3\xA9,Legs,100,kgs,5,,,,\n" + "2025-11-03,Caf\xE9,Legs,100,kgs,5,,,,\n");
  EXPECT_FALSE(mixed.encoding_guessed);
  EXPECT_EQ(mixed.sets.size(), 1u);
  ASSERT_EQ(mixed.bad.size(), 1u);
  EXPECT_EQ(mixed.bad[0].line, 3);
  // A byte-order mark says UTF-8.
  EXPECT_EQ(read_import("\xEF\xBB\xBF" + cp1252).bad.size(), 1u);

  EXPECT_FALSE(valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_TRUE(valid_utf8("\xF0\x9F\x8F\x8B"));
}

TEST(ImportRules, MessagesShowFieldsCleanedAndCut) {
  const std::string header =
      "Date,Workout Name,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE\n";
  Preview p = read_import(header + "2026-01-05 10:00:00,A,Squat,1,100,\"\x1B[2J\xE2\x80\xAE" + "five\n\",0,0,,,\n" +
                          "2026-01-05 10:00:00,A,Squat,1,100,\"" + std::string(10000, '9') + "x\",0,0,,,\n");
  ASSERT_EQ(p.bad.size(), 2u);
  // Control characters, the right-to-left override and line breaks are shown as escapes, so a
  // field can't clear the terminal or reorder the message.
  EXPECT_EQ(p.bad[0].reason, "Reps '\\x1B[2J\\u202Efive\\n' is not a whole number");
  EXPECT_EQ(p.bad[1].line, 4);
  // A shown field is cut after 80 characters and marked with three dots.
  EXPECT_EQ(p.bad[1].reason, "Reps '" + std::string(80, '9') + "...' is not a whole number");
  if (auto e = expect_throws<ImportError>([] { read_import(std::string(5000, 'h') + ",\x1B]0;x\n"); })) {
    const std::string m = e->what();
    EXPECT_EQ(m.find('\x1B'), std::string::npos);
    EXPECT_LT(m.size(), 2000u);
  }
}

TEST(ImportRules, ReadPieceByPieceAsWhole) {
  // Every line end (LF, CRLF, lone CR), a CRLF inside quotes, blank and empty rows.
  const std::string text =
      "\xEF\xBB\xBF"
      "a,b\r\n1,\"x\r\ny\"\r\r2,3\n\n,\n\"z\",\"\"\"q\"\r4,5";
  std::vector<std::pair<int, std::vector<std::string>>> whole, bytewise;
  read_csv(text, [&](int line, const auto& f) { whole.emplace_back(line, f); });
  CsvReader reader([&](int line, const auto& f) { bytewise.emplace_back(line, f); });
  // Single bytes split every pair the reader has to remember: the parts of the byte-order mark, CR
  // from LF, and doubled quotes. The view points at ch, which lives for one turn, so feed must
  // take what it needs before returning.
  for (char ch : text) reader.feed(std::string_view(&ch, 1));
  // The last record has no line end, so only finish can deliver it.
  reader.finish();
  // Blank lines give no record but still count, hence the jumps from 2 to 5 and from 5 to 7. A
  // line with just a comma is a record of two empty fields.
  const std::vector<std::pair<int, std::vector<std::string>>> expected{
      {1, {"a", "b"}}, {2, {"1", "x\r\ny"}}, {5, {"2", "3"}}, {7, {"", ""}}, {8, {"z", "\"q"}}, {9, {"4", "5"}}};
  EXPECT_EQ(whole, expected);
  EXPECT_EQ(bytewise, expected);
  EXPECT_TRUE(reader.had_bom());
  if (auto e = expect_throws<CsvError>([] { read_csv("a,b\r1,2\r\"x\"y,3\r", [](int, const auto&) {}); })) {
    EXPECT_EQ(e->line(), 3);
  }
}

TEST(ImportRules, BlankLinesCostNothingAndOnlyRegularFilesAreRead) {
  TempDir dir;
  const auto file = dir / "blank.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << OWN_HEADER << std::string(20'000'000, '\n') << "2025-02-03,Squat,100,kg,5,,training,,,,1,\n";
  }
  const long long before = import_rules_allocated.load();
  Preview p = read_import_file(file);
  // The bound is 4 MiB for a file of about 20 MB, so loading it whole would already exceed it.
  EXPECT_LT(import_rules_allocated.load() - before, 4 << 20);  // the read buffer and one set, not the file
  ASSERT_EQ(p.sets.size(), 1u);
  EXPECT_EQ(p.origins[0].line, 20'000'002);

  // A FIFO without a writer is refused at once, not waited on; so is a folder.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Joining an empty name gives the path of the folder itself.
  for (const auto& name : {"fifo", ""}) {
    SCOPED_TRACE(name);
    expect_throws<ImportError>([&] { read_import_file(dir / name); }, std::nullopt,
                               *name ? "not a regular file" : "it is a folder", TextIs::part);
  }
}

TEST(ImportRules, ExportGuardsFormulasAndReadsThemBackExactly) {
  const char* texts[] = {"=HYPERLINK(\"http://x\",\"click\")",
                         "@SUM(A1:A9)",
                         "+1",
                         "-2 felt heavy",
                         "\tleading tab",
                         "\rcarriage",
                         "trailing tab\t",
                         " spaced ",
                         "'=already guarded",
                         "'plain",
                         "plain"};
  std::vector<LogEntry> sets;
  for (const char* t : texts) {
    LogEntry e;
    e.date = Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{1}};
    e.exercise = "Squat";
    e.weight = 100;
    e.reps = 5;
    e.note = t;
    sets.push_back(e);
  }
  // One exercise name starts with "=" too, so the guard is checked on a field other than the note.
  sets[0].exercise = "=cmd|' /C calc'!A0";
  const std::string csv = csv_text(sets, "kg", CsvFormat::vantorq);
  // A text that starts like a formula gets a leading apostrophe. One that already has an
  // apostrophe before such a start gets a second, so that removing one on reading restores it,
  // while "'plain" needs none and stays as it is.
  EXPECT_NE(csv.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://x\"\",\"\"click\"\")\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'@SUM(A1:A9)\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'\tleading tab\r\n"), std::string::npos) << csv;
  // A trailing tab starts no formula, so this note gets quotes but no apostrophe.
  EXPECT_NE(csv.find(",\"trailing tab\t\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",''=already guarded\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'plain\r\n"), std::string::npos) << csv;
  const std::string strong = csv_text(sets, "kg", CsvFormat::strong);
  EXPECT_NE(strong.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << strong;

  Preview p = read_import(csv);
  ASSERT_EQ(p.sets.size(), sets.size());
  EXPECT_EQ(p.sets[0].exercise, sets[0].exercise);
  // Tabs, outer spaces, a leading CR and apostrophes typed by the lifter must all survive the
  // round trip.
  for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(p.sets[i].note, sets[i].note) << i;
}

}  // namespace
}  // namespace vantorq::testing
