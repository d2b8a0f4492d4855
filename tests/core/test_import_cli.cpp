// vantorq-cli import / export-csv as a lifter runs them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/test_import_support.h"
#include "support/temp_dir.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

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
  auto again = run_command(cli(db, "import --from hevy " + shell_quote(fixture("hevy_kg.csv"))));
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out.substr(0, 42), "Imported 0 of 4 sets: all already present;");

  auto exported = run_command(cli(db, "export-csv " + shell_quote(dir / "log.csv")));
  EXPECT_EQ(exported.code, 0);
  EXPECT_EQ(exported.out, "Wrote 4 sets to " + (dir / "log.csv").string() + "\n");
  const std::string text = read_text(dir / "log.csv");
  EXPECT_EQ(text.substr(0, text.find('\r')), "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note");
  EXPECT_NE(text.find("2026-04-08,Bench Press,132.28,lb,8,,training,,,,1,warmup"), std::string::npos) << text;
}

TEST(ImportCli, RefusalsSayWhatToDo) {
  TempDir dir;
  const auto db = dir / "data.db";
  auto no_units = run_command(cli(db, "import " + shell_quote(fixture("strong_comma.csv"))));
  EXPECT_EQ(no_units.code, 2);
  EXPECT_NE(no_units.out.find("add --units kg or --units lb"), std::string::npos) << no_units.out;

  auto unknown = run_command(cli(db, "import " + shell_quote(fixture("unknown.csv"))));
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.out.find("Headers it reads:"), std::string::npos) << unknown.out;

  auto bad = run_command(cli(db, "import --units lb " + shell_quote(fixture("bad_row.csv"))));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out,
            "import: line 3: Reps 'five' is not a whole number\n"
            "import: nothing was imported; --skip-bad imports the other rows\n");
  auto dry = run_command(cli(db, "import --units lb --skip-bad --dry-run " + shell_quote(fixture("bad_row.csv"))));
  EXPECT_EQ(dry.code, 0);
  EXPECT_NE(dry.out.find("Squat (Barbell) -> Squat: 2 sets"), std::string::npos) << dry.out;
  {
    Store s(db);
    EXPECT_TRUE(s.lifts().empty());
  }
  EXPECT_EQ(run_command(cli(db, "import --units stone " + shell_quote(fixture("bad_row.csv")))).code, 2);
  EXPECT_EQ(run_command(cli(db, "export-csv " + shell_quote(dir / "x.csv") + " --format excel")).code, 2);
  EXPECT_EQ(run_command(cli(db, "export-csv " + shell_quote(dir / "no-such-dir" / "x.csv"))).code, 1);
}

}  // namespace
}  // namespace vantorq::testing
