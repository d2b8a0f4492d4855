// vantorq-cli dump / restore: the local backup round trip through the real program.

#include <fstream>

#include "core/test_store_support.h"

namespace vantorq::testing {
namespace {

// The database path is quoted here, but rest reaches the shell verbatim so that callers can add
// redirections; they must quote their own paths inside it.
std::string cli(const std::filesystem::path& db, const std::string& rest) {
  return "'" + cli_path() + "' --db " + shell_quote(db) + " " + rest;
}

using BackupCli = StoreTest;

TEST_F(BackupCli, DumpAndRestoreCarryTheWholeStore) {
  const auto a = dir_ / "a.db", b = dir_ / "b.db", c = dir_ / "c.db", file = dir_ / "backup.json";
  std::string expected;
  {
    // The block ends the Store's life before the program opens the same database file.
    Store s(a);
    s.save_workout(2, 0,
                   {logged_set("Squat", ymd(2025, 1, 20), 225, 5, {.set_no = 1}),
                    logged_set("Squat", ymd(2025, 1, 20), 225, 5, {.set_no = 2})});
    // Saving week 2, day 0 again without set 2 removes that set from the workout, yet its record
    // stays in the dump as a deletion. That is why 4 records are expected below: two sets, one
    // bodyweight and the units setting. The cloud_token setting is left out.
    s.save_workout(2, 0, {logged_set("Squat", ymd(2025, 1, 20), 225, 5, {.set_no = 1})});
    s.set_bodyweight({2, ymd(2025, 1, 27), 201.5});
    s.set("units", "lb");
    s.set("cloud_token", "never-leaves");
    expected = s.dump();
  }
  auto dumped = run_command(cli(a, "dump > " + shell_quote(file)));
  ASSERT_EQ(dumped.code, 0);
  // The program ends its output with a newline that Store::dump() does not return.
  EXPECT_EQ(read_text(file), expected + "\n");
  EXPECT_EQ(expected.find("never-leaves"), std::string::npos);

  auto restored = run_command(cli(b, "restore " + shell_quote(file)));
  EXPECT_EQ(restored.code, 0);
  EXPECT_EQ(restored.out, "Merged 4 of 4 records\n");
  // Restoring the same records a second time merges none of them, so a repeated restore is
  // harmless. The "-" argument reads standard input.
  auto again = run_command(cli(b, "restore - < " + shell_quote(file)));
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "Merged 0 of 4 records\n");
  {
    // Equal dumps mean the deletion of set 2 was carried over too, which the single remaining set
    // confirms.
    Store s(b);
    EXPECT_EQ(s.dump(), expected);
    EXPECT_EQ(s.workout(2, 0).size(), 1u);
  }

  // A fresh database is needed here: the earlier restore from standard input had nothing left to
  // merge, so it could not show that records arrive that way.
  auto from_stdin = run_command(cli(c, "restore - < " + shell_quote(file)));
  EXPECT_EQ(from_stdin.out, "Merged 4 of 4 records\n");
}

TEST_F(BackupCli, AMalformedFileFailsAndChangesNothing) {
  const auto db = dir_ / "data.db", file = dir_ / "bad.json";
  // The second record lacks its date and sits between two valid ones, so an empty store afterwards
  // shows that neither the record before it nor the one after it was kept. Messages count records
  // from 1.
  std::ofstream(file) << R"([{"uid": "bw:1", "kind": "bodyweight", "updated": "2025-01-01T00:00:00.000000Z",)"
                         R"( "deleted": false, "data": {"week": 1, "date": "2025-01-06", "weight": 80}},)"
                         R"( {"uid": "bw:2", "kind": "bodyweight", "updated": "2025-01-01T00:00:00.000000Z",)"
                         R"( "deleted": false, "data": {"week": 2, "weight": 81}},)"
                         R"( {"uid": "bw:3", "kind": "bodyweight", "updated": "2025-01-01T00:00:00.000000Z",)"
                         R"( "deleted": false, "data": {"week": 3, "date": "2025-01-20", "weight": 82}}])";
  auto r = run_command(cli(db, "restore " + shell_quote(file) + " 2>&1"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("change record 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data.date"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Nothing was restored"), std::string::npos) << r.out;
  EXPECT_EQ(Store(db).dump(), "[]");

  // A number too large for a double is framed like any other bad member.
  std::ofstream(file, std::ios::trunc)
      << R"([{"uid": "bw:1", "kind": "bodyweight", "updated": "2025-01-01T00:00:00.000000Z",)"
         R"( "deleted": false, "data": {"week": 1, "date": "2025-01-06", "weight": 80}},)"
         R"( {"uid": "bw:2", "kind": "bodyweight", "updated": "2025-01-01T00:00:00.000000Z",)"
         R"( "deleted": false, "data": {"week": 2, "date": "2025-01-13", "weight": 1e400}}])";
  auto huge = run_command(cli(db, "restore " + shell_quote(file) + " 2>&1"));
  EXPECT_EQ(huge.code, 1);
  // Comparing the whole output also fixes the wording and the order of the two lines.
  EXPECT_EQ(huge.out, "restore: change record 2: member \"data.weight\" is out of range\nNothing was restored\n");
  EXPECT_EQ(Store(db).dump(), "[]");

  // The first text is cut off in mid-object; the second is valid JSON but not an array. With
  // stderr discarded, the empty output shows that failures print nothing to stdout.
  for (const char* text : {"[{\"uid\": ", "{\"not\": \"a list\"}"}) {
    std::ofstream(file, std::ios::trunc) << text;
    auto bad = run_command(cli(db, "restore " + shell_quote(file) + " 2>/dev/null"));
    EXPECT_EQ(bad.code, 1) << text;
    EXPECT_EQ(bad.out, "") << text;
  }
  // A file that cannot be read exits with 1, like bad content, while leaving out the argument
  // exits with 2.
  EXPECT_EQ(run_command(cli(db, "restore " + shell_quote(dir_ / "missing.json") + " 2>/dev/null")).code, 1);
  EXPECT_EQ(run_command(cli(db, "restore 2>/dev/null")).code, 2);
}

// What breaks the store's rules is refused at the command line with the field
// named; the store stays as it was and every command keeps working on it.
TEST_F(BackupCli, InputThatBreaksTheRulesIsRefusedAndTheStoreStaysUsable) {
  const auto db = dir_ / "data.db", file = dir_ / "bad.json";
  // The shell's printf turns \377 into the byte 0xFF, which never occurs in valid UTF-8.
  auto added = run_command(cli(db, "add 2025-01-01 \"$(printf 'Sq\\377uat')\" 100 5 2>&1"));
  EXPECT_EQ(added.code, 1);
  EXPECT_NE(added.out.find("exercise is not valid UTF-8"), std::string::npos) << added.out;
  EXPECT_EQ(run_command(cli(db, "add 2025-01-01 Squat 100 5")).code, 0);
  auto stats = run_command(cli(db, "stats"));
  EXPECT_EQ(stats.code, 0) << stats.out;
  EXPECT_EQ(nlohmann::json::parse(stats.out).at(0).at("exercise"), "Squat");

  // The value is pasted in as raw JSON, so the caller supplies any quotes: "-5" in quotes tests a
  // string and a bare -5 tests a number.
  auto setting = [](const std::string& key, const std::string& value) {
    return R"({"uid": "setting:)" + key + R"(", "kind": "setting", "updated": "2025-01-01T00:00:00.000000Z", )" +
           R"("deleted": false, "data": {"key": ")" + key + R"(", "value": )" + value + "}}";
  };
  // Each record is paired with the member that the error message must name.
  const std::pair<std::string, std::string> bad[] = {
      {setting("start", R"("2026-02-30")"), "data.value"},
      {setting("units", R"("furlongs")"), "data.value"},
      {setting("increment", R"("-5")"), "data.value"},
      {setting("increment", "-5"), "data.value"},
      {setting("height", R"("1e400")"), "data.value"},
      {R"({"uid": "bf:0", "kind": "bodyfat", "updated": "2025-01-01T00:00:00.000000Z", "deleted": false, )"
       R"("data": {"month": 0, "date": "2025-01-06", "percent": 15, "method": "DEXA", "weight": null}})",
       "\"uid\""},
  };
  // The store already holds the Squat set, so this snapshot checks that existing data survives,
  // not just that nothing is added.
  const std::string before = Store(db).dump();
  for (const auto& [record, member] : bad) {
    // A valid units record goes first, so the bad one is always record 2 and a partial restore
    // would show up as a changed dump.
    std::ofstream(file, std::ios::trunc) << "[" << setting("units", R"("kg")") << ", " << record << "]";
    auto r = run_command(cli(db, "restore " + shell_quote(file) + " 2>&1"));
    EXPECT_EQ(r.code, 1) << record;
    // A name that already starts with a quote is used as it stands and others are wrapped, so both
    // forms end up quoted exactly once.
    EXPECT_NE(r.out.find("change record 2: member " + (member[0] == '"' ? member : "\"" + member + "\"")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Nothing was restored"), std::string::npos) << r.out;
    EXPECT_EQ(Store(db).dump(), before) << record;
  }
}

}  // namespace
}  // namespace vantorq::testing
