// vantorq-cli never reports success for output that was lost, and `dump FILE`
// leaves either the whole backup or the file as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts with a closed database holding one set and one setting, and with the exact text
// that a complete dump of it must give.
class OutputCli : public ::testing::Test {
 protected:
  OutputCli() {
    Store s(db);
    s.add_lift(testing::logged_set("Squat", testing::ymd(2025, 1, 18), 315, 5));
    s.set("units", "lb");
    // The command ends its output with a line break that Store::dump() does not include.
    expected = s.dump() + "\n";
  }
  // Standard error is captured; standard output goes where `rest` sends it.
  CommandResult cli(const std::string& rest) {
    return run_command("'" + cli_path() + "' --db " + shell_quote(db) + " " + rest);
  }
  // Files in the folder other than the database.
  std::vector<std::string> others(const fs::path& folder) {
    // Leaves out names that merely begin with data.db, so SQLite's companion files such as
    // data.db-wal are not taken for leftovers.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind("data.db", 0) != 0) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  fs::path db = dir / "data.db";
  std::string expected;
};

TEST_F(OutputCli, LostOutputIsAFailureWithAMessage) {
  for (const std::string command : {"dump", "stats", "plan", "session 1 0", "cloud status", "--version"}) {
    // The shell applies redirections from left to right: standard error first joins the captured
    // output, then standard output alone goes to /dev/full, where every write fails for lack of
    // space. Written the other way round, the message would be lost as well.
    auto r = cli(command + " 2>&1 >/dev/full");
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.out.find("the output could not be written (No space left on device)"), std::string::npos)
        << command << ": " << r.out;
  }
  // The same commands succeed with somewhere to write.
  auto r = cli("dump 2>&1");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, expected);
}

TEST_F(OutputCli, DumpToAFileWritesTheWholeBackupAndReplacesAnOldOne) {
  const fs::path file = dir / "backup.json";
  { std::ofstream(file) << "an older backup"; }
  auto r = cli("dump " + shell_quote(file) + " 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  // On success a dump to a file prints nothing.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_text(file), expected);
  EXPECT_EQ(others(dir.path()), std::vector<std::string>{"backup.json"});  // no temporary file left

  // A relative name lands in the working folder.
  r = run_command("cd " + shell_quote(dir.path()) + " && '" + cli_path() + "' --db data.db dump here.json 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_text(dir / "here.json"), expected);
}

TEST_F(OutputCli, DumpThatCannotBeWrittenFailsAndLeavesNothing) {
  const fs::path not_a_folder = dir / "plain";
  { std::ofstream(not_a_folder) << "x"; }
  struct Case {
    fs::path target;
    std::string reason;
  };
  // Three different failures: the folder does not exist, a plain file stands where a folder is
  // needed, and the target is itself a folder.
  std::vector<Case> cases = {{dir / "missing" / "backup.json", "No such file or directory"},
                             {not_a_folder / "backup.json", "Not a directory"},
                             {dir.path(), "Is a directory"}};
  for (const Case& c : cases) {
    auto r = cli("dump " + shell_quote(c.target) + " 2>&1");
    EXPECT_EQ(r.code, 1) << c.target;
    EXPECT_EQ(r.out, "dump: cannot write " + c.target.string() + ": " + c.reason + "\n");
  }
  // Only the file made by the test is there, so the failed attempts left no partial or temporary
  // file.
  EXPECT_EQ(others(dir.path()), std::vector<std::string>{"plain"});
}

TEST_F(OutputCli, DumpIntoAFolderWithoutWritePermissionKeepsTheOldBackup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const fs::path folder = dir / "locked";
  fs::create_directory(folder);
  { std::ofstream(folder / "backup.json") << "an older backup"; }
  // The folder can be listed and entered, but no entry can be added. The old backup itself stays
  // writable, so a writer that overwrote it in place would succeed here and fail the test.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto r = cli("dump " + shell_quote(folder / "backup.json") + " 2>&1");
  // Restored before the checks, so that the folder can be read and removed whatever they find.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_EQ(read_text(folder / "backup.json"), "an older backup");
  EXPECT_EQ(others(folder), std::vector<std::string>{"backup.json"});
}

}  // namespace
}  // namespace vantorq::testing
