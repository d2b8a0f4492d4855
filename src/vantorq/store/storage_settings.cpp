// The store's settings: reading a key, and writing a value that keeps its
// key's rule, stamped for the change feed.
#include <sqlite3.h>

#include <charconv>
#include <optional>
#include <string>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;

namespace store_detail {

// An upsert: a new key gains a row, an existing key has its value and stamp replaced together. It
// opens no transaction, so the caller decides what commits with it.
void write_setting(sql::Db& db, std::string_view key, std::string_view value, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO settings (key, value, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated = excluded.updated");
  st.bind(1, key).bind(2, value).bind(3, stamp).run();
}

}  // namespace store_detail

// An absent key gives nullopt, while a stored empty string comes back as an empty string.
std::optional<std::string> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT value FROM settings WHERE key = ?");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

std::string Store::get(std::string_view key, std::string_view fallback) const {
  auto v = get(key);
  return v ? *v : std::string(fallback);
}

// Falls back to the default registered for the key; a key without a registered entry reads as an
// empty string.
std::string Store::setting(std::string_view key) const {
  const SettingKey* k = setting_key(key);
  return get(key, k ? k->fallback : std::string_view{});
}

// The value and stamp are checked before the lock is taken. A given stamp is written even when the
// value is unchanged; without one, an unchanged value leaves the row alone.
void Store::set(std::string_view key, std::string_view value, std::optional<std::string> stamp) {
  try {
    check_setting_value(key, value, false);
    if (stamp) store_detail::check_stamp(*stamp);
  } catch (const RecordError& e) {
    store_detail::refuse("cannot save setting \"" + repair_text(key, 40) + "\"", e, 0);
  }
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  if (impl_->read_only) {
    // get locks mutex_ again on this thread, so mutex_ has to be recursive. An absent key never
    // equals a value.
    if (!stamp && get(key) == value) return;  // nothing to write, as on any store
    impl_->writable();
  }
  Transaction tx(db);
  if (!stamp) {
    Stmt st(db, "SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    if (st.step() && st.text(0) == value) return;  // unchanged: keep row and stamp
  }
  store_detail::write_setting(db, key, value, stamp ? *stamp : now());
  tx.commit();
}

void Store::set(std::string_view key, double value, std::optional<std::string> stamp) {
  // to_chars gives the shortest text that reads back as the same double, whatever the locale.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  set(key, std::string_view(buf, static_cast<size_t>(end - buf)), std::move(stamp));
}

}  // namespace vantorq
