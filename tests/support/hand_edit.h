#pragma once
// Writing a setting behind the store's back, as an older version or a hand
// edit may have left it: the store itself refuses values that break its rules,
// and the readers must still cope with whatever a file holds.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "vantorq/storage.h"

namespace vantorq::testing {

inline void hand_edit_setting(const Store& store, const std::string& key, const std::string& value) {
  sqlite3* db = nullptr;
  if (sqlite3_open(store.path().c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + store.path().string());
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO settings (key, value, updated) VALUES (?1, ?2, '2025-01-01T00:00:00.000000Z') "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) throw std::runtime_error("cannot write setting " + key);
}

}  // namespace vantorq::testing
