// vantorq-cli import / export-csv as a lifter runs them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/test_import_support.h"
#include "support/temp_dir.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

// Runs the built command-line program in a shell against a database in a temporary folder and
// checks its exit code and text. Each command line is put together by cli, which folds the error
// stream into the output so that both can be compared as one string. The codes follow one scheme:
// 0 for success, 1 when the work itself fails, 2 for wrong usage. Commands in one test share the
// database, so their order matters.
std::string cli(const std::filesystem::path& db, const std::string& rest) {
  return "'" + cli_path() + "' --db " + shell_quote(db) + " " + rest + " 2>&1";
}

TEST(ImportCli, ImportTwiceThenExport) {
  TempDir dir;
  const auto db = dir / "data.db";
  auto first = run_command(cli(db, "import " + shell_quote(fixture("hevy_kg.csv"))));
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.out,
            "Imported 4 of 4 sets from Hevy (2026-04-08 to 2026-04-08); skipped 1 row: "
            "1 no reps (distance or time only)\n");
  // Sets are recognised by identity, so a repeat adds nothing and still succeeds, also when the
  // app is named outright.
  auto again = run_command(cli(db, "import --from hevy " + shell_quote(fixture("hevy_kg.csv"))));
  EXPECT_EQ(again.code, 0);
  // The compared opening is 42 characters long; what follows it is left open.
  EXPECT_EQ(again.out.substr(0, 42), "Imported 0 of 4 sets: all already present;");

  auto exported = run_command(cli(db, "export-csv " + shell_quote(dir / "log.csv")));
  EXPECT_EQ(exported.code, 0);
  EXPECT_EQ(exported.out, "Wrote 4 sets to " + (dir / "log.csv").string() + "\n");
  const std::string text = read_text(dir / "log.csv");
  // Records end in CRLF, so the text before the first CR is the header alone.
  EXPECT_EQ(text.substr(0, text.find('\r')), "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note");
  // The file's 60 kg come out as 60 / 0.45359237 = 132.28 lb, since this new database works in
  // pounds. The empty fields are rpe, week, day and set.
  EXPECT_NE(text.find("2026-04-08,Bench Press,132.28,lb,8,,training,,,,1,warmup"), std::string::npos) << text;
}

TEST(ImportCli, RefusalsSayWhatToDo) {
  TempDir dir;
  const auto db = dir / "data.db";
  auto no_units = run_command(cli(db, "import " + shell_quote(fixture("strong_comma.csv"))));
  // Guessing a unit would store wrong weights, so the command refuses and names the option to add.
  EXPECT_EQ(no_units.code, 2);
  EXPECT_NE(no_units.out.find("add --units kg or --units lb"), std::string::npos) << no_units.out;

  auto unknown = run_command(cli(db, "import " + shell_quote(fixture("unknown.csv"))));
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.out.find("Headers it reads:"), std::string::npos) << unknown.out;

  // One bad row holds back the good ones too, unless --skip-bad is given.
  auto bad = run_command(cli(db, "import --units lb " + shell_quote(fixture("bad_row.csv"))));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out,
            "import: line 3: Reps 'five' is not a whole number\n"
            "import: nothing was imported; --skip-bad imports the other rows\n");
  auto dry = run_command(cli(db, "import --units lb --skip-bad --dry-run " + shell_quote(fixture("bad_row.csv"))));
  EXPECT_EQ(dry.code, 0);
  EXPECT_NE(dry.out.find("Squat (Barbell) -> Squat: 2 sets"), std::string::npos) << dry.out;
  {
    // The inner block closes this store before the next command opens the same database. Its
    // emptiness shows that neither the refusals nor the dry run wrote a set.
    Store s(db);
    EXPECT_TRUE(s.lifts().empty());
  }
  EXPECT_EQ(run_command(cli(db, "import --units stone " + shell_quote(fixture("bad_row.csv")))).code, 2);
  EXPECT_EQ(run_command(cli(db, "export-csv " + shell_quote(dir / "x.csv") + " --format excel")).code, 2);
  EXPECT_EQ(run_command(cli(db, "export-csv " + shell_quote(dir / "no-such-dir" / "x.csv"))).code, 1);
}

// Every command reads its options one way: "--name value" and "--name=value"
// alike, and a missing value, an unknown name or an option where none is taken
// is a usage error (exit 2) before anything is read or sent.
TEST(CliOptions, BothSpellingsAndTheRefusals) {
  TempDir dir;
  const auto db = dir / "data.db";
  const std::string hevy = shell_quote(fixture("hevy_kg.csv"));
  struct Row {
    std::string args;
    int code;
    std::string says;
  };
  // The name --fromage begins with --from, so it shows that names must match whole. Exporting to
  // "-" prints to standard output, and a database without sets still gives the header.
  const Row rows[] = {
      {"import " + hevy + " --from=hevy --dry-run", 0, "Hevy"},
      {"import " + hevy + " --from hevy --encoding=utf-8 --dry-run", 0, "Hevy"},
      {"import " + hevy + " --from", 2, "usage: vantorq-cli import"},
      {"import " + hevy + " --fromage hevy", 2, "usage: vantorq-cli import"},
      {"export-csv - --format=strong", 0, "Date,Workout Name"},
      {"export-csv - --format", 2, "usage: vantorq-cli export-csv"},
      {"cloud login --server", 2, "usage: vantorq-cli cloud"},
      {"cloud login --server=https://example.org", 2, "usage: vantorq-cli cloud"},
      {"cloud status --email a@example.org", 2, "usage: vantorq-cli cloud"},
      {"cloud server --trust AB", 2, "usage: vantorq-cli cloud"},
      {"cloud server https://example.org --pin AB", 2, "usage: vantorq-cli cloud"},
  };
  for (const Row& row : rows) {
    auto r = run_command(cli(db, row.args));
    EXPECT_EQ(r.code, row.code) << row.args << ": " << r.out;
    // The text may stand anywhere in the output; the command line and full output are shown on
    // failure.
    EXPECT_NE(r.out.find(row.says), std::string::npos) << row.args << ": " << r.out;
  }
}

TEST(ImportCli, RunningOutOfMemoryIsToldInPlainWords) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
#endif
  TempDir dir;
  const auto file = dir / "notes.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n";
    // With up to five digits of the row number added, a note stays within 1,995 characters, under
    // the limit of 2,000. The rows are therefore valid, and memory is the only thing that can stop
    // them.
    const std::string note(1990, 'x');
    for (int i = 0; i < 30000; ++i) out << "2025-02-03,Squat,100,kg,5,,training,,,,1," << note << i << "\n";
  }
  // 80 MB of address space: the program and a part of the 60 MB of notes.
  auto r = run_command("ulimit -v 80000; " + cli(dir / "data.db", "import " + shell_quote(file)));
  EXPECT_EQ(r.code, 1);
  // Whether reading the file or the store's work runs out first depends on the build; either is told plainly.
  EXPECT_NE(r.out.find(": There is not enough memory to "), std::string::npos) << r.out;
  // Running out midway must leave no partial import, and the message has to say so.
  EXPECT_NE(r.out.find("Nothing was imported"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vantorq::testing
