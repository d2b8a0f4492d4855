#pragma once
// Shared by the store and window benchmarks.

#include <sqlite3.h>
#include <time.h>

#include <filesystem>
#include <string>

namespace {

// CPU seconds of the calling thread: steadier than the wall clock on a busy machine.
inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The limit of a listing: the same rows, in the same order, stepped through
// with one prepared statement on an open connection, each column read where
// SQLite holds it, nothing copied.
double read_rows_plainly(const std::filesystem::path& db_path) {
  static sqlite3* db = nullptr;
  static sqlite3_stmt* st = nullptr;
  static std::string opened;
  if (opened != db_path.string()) {
    if (st) sqlite3_finalize(st);
    if (db) sqlite3_close(db);
    sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT id, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done "
                       "FROM lifts ORDER BY date, id",
                       -1, &st, nullptr);
    opened = db_path.string();
  }
  double sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    sum += static_cast<double>(sqlite3_column_int64(st, 0));
    sum += static_cast<double>(sqlite3_column_bytes(st, 1)) + sqlite3_column_text(st, 1)[0];
    sum += static_cast<double>(sqlite3_column_bytes(st, 2)) + sqlite3_column_text(st, 2)[0];
    sum += sqlite3_column_double(st, 3) + static_cast<double>(sqlite3_column_int64(st, 4));
    sum += static_cast<double>(sqlite3_column_bytes(st, 5)) + sqlite3_column_text(st, 5)[0];
    sum += static_cast<double>(sqlite3_column_bytes(st, 6)) + sqlite3_column_text(st, 6)[0];
    for (int c = 7; c <= 10; ++c) sum += sqlite3_column_type(st, c) == SQLITE_NULL ? 0 : sqlite3_column_double(st, c);
    sum += static_cast<double>(sqlite3_column_int64(st, 11));
  }
  sqlite3_reset(st);
  return sum;
}

}  // namespace
