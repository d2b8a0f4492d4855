#pragma once
// Shared helpers of the store tests: a raw SQLite connection for looking into
// (and preparing) files behind the store's back, a fixed clock, and small
// record builders.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"

namespace vantorq::testing {

// Change stamps a microsecond apart, in order.
inline const std::string T0 = "2025-01-20T10:00:00.000000Z";
inline const std::string T1 = "2025-01-20T10:00:00.000001Z";
inline const std::string T2 = "2025-01-20T10:00:00.000002Z";
inline const std::string T3 = "2025-01-20T10:00:00.000003Z";
inline const std::string T4 = "2025-01-20T10:00:00.000004Z";

// A separate plain connection to a database file.
class Raw {
 public:
  explicit Raw(const std::filesystem::path& p) {
    if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~Raw() { sqlite3_close(db_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m + " in: " + sql);
    }
  }

  // Every row as texts; NULL reads as "<null>".
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        auto t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "<none>" : r[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

inline std::chrono::system_clock::time_point at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Installs a fixed clock for the test's lifetime.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : clock_(at(2025, 1, 20, 10, 0, 0), ymd(2025, 1, 20)) { set_clock(&clock_); }
  ~StoreTest() override { set_clock(nullptr); }

  std::string stamp() const { return utc_stamp(clock_.now()); }
  void tick(long long us = 1) { clock_.advance(std::chrono::microseconds(us)); }
  std::filesystem::path db_path() const { return dir_ / "data.db"; }

  TempDir dir_;
  FixedClock clock_;
};

}  // namespace vantorq::testing
