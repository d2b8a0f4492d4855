// A store whose file cannot be written (read-only media, another owner) opens
// for reading: dump, stats and session work; writing commands fail clearly.

#include <sys/stat.h>
#include <unistd.h>

#include "core/test_store_support.h"

namespace vantorq::testing {
namespace {

// Runs the program as a user who cannot write `db` or its directory: as
// another user when root (root writes anything), else without write permission.
class ReadOnlyStore : public StoreTest {
 protected:
  void lock(const std::filesystem::path& db) {
    if (::geteuid() == 0) {
      ::chmod(dir_.path().c_str(), 0755);
      ::chmod(db.c_str(), 0644);
      as_reader_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    } else {
      ::chmod(db.c_str(), 0444);
      ::chmod(dir_.path().c_str(), 0555);
    }
  }
  void unlock(const std::filesystem::path& db) {
    ::chmod(dir_.path().c_str(), 0700);
    ::chmod(db.c_str(), 0600);
  }
  CommandResult run(const std::filesystem::path& db, const std::string& args) {
    // A copy of the program where the reader may run it.
    const auto cli = dir_ / "vantorq-cli";
    if (!std::filesystem::exists(cli)) {
      ::chmod(dir_.path().c_str(), 0755);
      std::filesystem::copy_file(cli_path(), cli);
      ::chmod(cli.c_str(), 0755);
      lock(db);
    }
    return run_command("cd / && HOME=/nonexistent " + as_reader_ + shell_quote(cli) + " --db " + shell_quote(db) + " " +
                       args + " 2>&1");
  }

  std::string as_reader_;
};

TEST_F(ReadOnlyStore, ReadsWorkAndWritesFailWithAClearMessage) {
  const auto db = dir_ / "data.db";
  std::string expected;
  {
    Store s(db);
    s.save_workout(2, 0, {logged_set("Squat", ymd(2025, 1, 20), 225, 5, {.set_no = 1})});
    s.set_bodyweight({2, ymd(2025, 1, 27), 201.5});
    s.set("units", "lb");
    expected = s.dump();
  }
  // The writer has closed: no write-ahead log is left beside the file.
  ASSERT_FALSE(std::filesystem::exists(dir_ / "data.db-wal"));
  lock(db);

  auto dump = run(db, "dump");
  EXPECT_EQ(dump.code, 0) << dump.out;
  EXPECT_EQ(dump.out, expected + "\n");
  auto stats = run(db, "stats");
  EXPECT_EQ(stats.code, 0) << stats.out;
  EXPECT_NE(stats.out.find("Squat"), std::string::npos) << stats.out;
  auto session = run(db, "session 2 0");
  EXPECT_EQ(session.code, 0) << session.out;

  auto add = run(db, "add 2025-01-28 Squat 230 3");
  EXPECT_NE(add.code, 0);
  EXPECT_NE(add.out.find("is read-only"), std::string::npos) << add.out;
  EXPECT_EQ(add.out.find("attempt to write"), std::string::npos) << add.out;

  unlock(db);
  Store s(db);
  EXPECT_FALSE(s.read_only());
  EXPECT_EQ(s.dump(), expected);  // nothing was written
}

TEST_F(ReadOnlyStore, AFileThatNeedsTheMigrationIsRefusedWhenReadOnly) {
  const auto db = dir_ / "old.db";
  {
    Raw raw(db);
    raw.exec(
        "CREATE TABLE lifts (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL, "
        "weight REAL NOT NULL, reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training', note TEXT NOT "
        "NULL DEFAULT '')");
    raw.exec("INSERT INTO lifts (date, exercise, weight, reps) VALUES ('2025-01-06', 'Squat', 200, 5)");
  }
  lock(db);
  auto dump = run(db, "dump");
  EXPECT_NE(dump.code, 0);
  EXPECT_NE(dump.out.find("older version"), std::string::npos) << dump.out;
  unlock(db);
  EXPECT_EQ(Store(db).lifts().size(), 1u);  // and opens where it can be written
}

}  // namespace
}  // namespace vantorq::testing
