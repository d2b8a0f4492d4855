// The one writer of the files we hand out (backups, workbooks, CSV): what it
// does with whatever stands at the target, and the CLI commands that use it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/test_import_support.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/output_file.h"
#include "vantorq/storage.h"

namespace vantorq::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Runs the writer in a child process as an unprivileged user when this one
// is root (root writes into any folder), returning the error number or 0.
int write_as_someone(const fs::path& target, const std::string& bytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(200);
    try {
      write_file_whole(target, bytes);
      ::_exit(0);
    } catch (const std::system_error& e) {
      ::_exit(e.code().category() == std::generic_category() ? e.code().value() : 201);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFile, WhateverStandsAtTheTarget) {
  TempDir dir;
  const fs::path victim = dir / "victim.txt";
  { std::ofstream(victim) << "keep me"; }

  struct Case {
    std::string name;
    std::function<fs::path()> prepare;  // returns the target
    std::error_code refusal;            // empty: written
    std::function<void(const fs::path&)> after;
  };
  const std::vector<Case> cases{
      {"new file",
       [&] { return dir / "new.csv"; },
       {},
       [&](const fs::path& t) { EXPECT_EQ(mode_of(t) & 0777, 0600u); }},
      {"regular file",
       [&] {
         { std::ofstream(dir / "old.csv") << "older"; }
         fs::permissions(dir / "old.csv", fs::perms(0644));
         return dir / "old.csv";
       },
       {},
       [&](const fs::path& t) { EXPECT_EQ(mode_of(t) & 0777, 0644u); }},
      {"missing folder", [&] { return dir / "missing" / "x.csv"; },
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"folder", [&] { return dir.path(); }, std::make_error_code(std::errc::is_a_directory)},
      {"FIFO",
       [&] {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         return dir / "fifo";
       },
       make_error_code(OutputFileErrc::not_regular), [&](const fs::path& t) { EXPECT_TRUE(S_ISFIFO(mode_of(t))); }},
      {"device node",
       [&] {
         // A device of our own where we may make one, else the system's (refused before anything is written).
         const fs::path own = dir / "null";
         return ::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? own : fs::path("/dev/null");
       },
       make_error_code(OutputFileErrc::not_regular), [&](const fs::path& t) { EXPECT_TRUE(S_ISCHR(mode_of(t))); }},
      {"link at the target",
       [&] {
         fs::create_symlink(victim, dir / "link.csv");
         return dir / "link.csv";
       },
       make_error_code(OutputFileErrc::symlink), [&](const fs::path& t) { EXPECT_TRUE(S_ISLNK(mode_of(t))); }},
      {"links at temporary names",
       [&] {
         // The old fixed name, and names of the writer's own form, dangling or not.
         fs::create_symlink(victim, dir / "planted.csv.tmp");
         fs::create_symlink(victim, dir / "planted.csv.tmp.AAAAAA");
         fs::create_symlink(dir / "nowhere", dir / "planted.csv.tmp.BBBBBB");
         return dir / "planted.csv";
       },
       {},
       [&](const fs::path&) {
         EXPECT_TRUE(S_ISLNK(mode_of(dir / "planted.csv.tmp.AAAAAA")));
         EXPECT_FALSE(fs::exists(dir / "nowhere"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = c.prepare();
    const auto before = names_in(dir.path());
    std::error_code got;
    try {
      write_file_whole(target, "date,exercise\r\n");
    } catch (const std::system_error& e) {
      got = e.code();
      EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(got, c.refusal) << got.message();
    if (!c.refusal) EXPECT_EQ(read_text(target), "date,exercise\r\n");
    else EXPECT_EQ(names_in(dir.path()), before);  // nothing left behind
    if (c.after) c.after(target);
    EXPECT_EQ(read_text(victim), "keep me");
  }
  // The temporary is created afresh or not at all: never through a link.
  fs::create_symlink(victim, dir / "planted");
  EXPECT_LT(vantorq::detail::create_exclusive(dir / "planted"), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_text(victim), "keep me");

  // A folder the writer may not write into: refused, the old file kept.
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  { std::ofstream(locked / "backup.json") << "an older backup"; }
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(locked, fs::perms(0555));
  EXPECT_EQ(write_as_someone(locked / "backup.json", "new"), EACCES);
  fs::permissions(locked, fs::perms(0755));
  EXPECT_EQ(read_text(locked / "backup.json"), "an older backup");
  EXPECT_EQ(names_in(locked), std::vector<std::string>{"backup.json"});
}

TEST(OutputFile, TemporariesOfAKilledWriteAreClearedAndARunningOnesKept) {
  TempDir dir;
  const fs::path target = dir / "backup.json";
  for (const char* name :
       {"backup.json.tmp.Xy12Zq", "backup.json.tmp.Held01", "backup.json.tmp.toolong1", "other.json.tmp.Xy12Zq"})
    std::ofstream(dir / name) << "partial";
  const int held = ::open((dir / "backup.json.tmp.Held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  write_file_whole(target, "whole");
  ::close(held);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.json", "backup.json.tmp.Held01",
                                                            "backup.json.tmp.toolong1", "other.json.tmp.Xy12Zq"}));
  EXPECT_EQ(read_text(target), "whole");
}

std::string cli_on(const fs::path& db, const std::string& rest) {
  return "'" + cli_path() + "' --db " + shell_quote(db) + " " + rest;
}

TEST(OutputFile, CommandsThatWriteFilesOrPrint) {
  TempDir dir;
  const auto db = dir / "data.db";
  {
    Store s(db);
    s.set("units", "kg");
    s.add_lift(logged_set("=HYPERLINK(\"x\")", ymd(2025, 1, 18), 140, 5));
  }
  // Standard output on purpose with "-"; a FIFO named as the file is refused.
  auto printed = run_command(cli_on(db, "export-csv - 2>&1"));
  EXPECT_EQ(printed.code, 0);
  EXPECT_EQ(printed.out,
            "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\r\n"
            "2025-01-18,\"'=HYPERLINK(\"\"x\"\")\",140,kg,5,,training,,,,1,\r\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string command : {"export-csv", "dump", "export"}) {
    auto r = run_command(cli_on(db, command + " " + shell_quote(dir / "fifo") + " 2>&1"));
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << command << ": " << r.out;
    EXPECT_TRUE(S_ISFIFO(mode_of(dir / "fifo"))) << command;
  }
  // Standard input is read with "-": the CSV just printed comes back into another store exactly.
  const auto copy = dir / "copy.db";
  auto piped = run_command(cli_on(db, "export-csv - | " + cli_on(copy, "import - 2>&1")));
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.out, "Imported 1 of 1 set from Vantorq (2025-01-18 to 2025-01-18)\n");
  ASSERT_EQ(Store(copy).lifts().size(), 1u);
  EXPECT_EQ(Store(copy).lifts()[0].exercise, "=HYPERLINK(\"x\")");

  // A set saved whose news could not be printed is said to be saved.
  auto full = run_command(cli_on(db, "add 2025-02-01 Squat 300 1 2>&1 >/dev/full"));
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.out,
            "vantorq-cli: the set was saved, but the output could not be written (No space left on device)\n");
  EXPECT_EQ(Store(db).lifts().size(), 2u);

  // A file of an older encoding: the notice, then the import.
  const fs::path cp1252 = dir / "old.csv";
  std::ofstream(cp1252, std::ios::binary)
      << "Date,Exercise,Category,Weight,Weight Unit,Reps,Distance,Distance Unit,Time,Comment\n"
      << "2025-11-03,D\xE9velopp\xE9,Chest,80,kgs,5,,,,\n";
  auto old = run_command(cli_on(db, "import " + shell_quote(cp1252) + " 2>&1"));
  EXPECT_EQ(old.code, 0);
  EXPECT_EQ(old.out.find("import: " + cp1252.string() + ": the file is not UTF-8 text, so it was read as Windows-1252"),
            0u)
      << old.out;
  EXPECT_EQ(run_command(cli_on(db, "import --encoding ebcdic " + shell_quote(cp1252))).code, 2);
}

}  // namespace
}  // namespace vantorq::testing
