/*
 * Runs SQL over one SQLite connection, preparing each statement text once and reusing it. The
 * connection's cache owns the prepared handles; a short-lived guard borrows one, binds, steps and
 * reads columns, then resets it for the next user. Guards with the same text share a handle, so
 * their lifetimes must not overlap. A one-time gate runs ahead of the first write, whether that
 * comes from exec, a writing step or a transaction. Failures in opening, preparing, binding and
 * stepping throw, while resetting, closing and rolling back ignore their result codes.
 */
#include "vantorq/common/sqlite_db.h"

#include <sqlite3.h>

#include <cctype>

namespace vantorq::sql {

// Call this directly after the failing engine call, because the connection keeps only the message
// of its latest error.
void check(sqlite3* db, int rc, std::string_view what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!what.empty()) msg = std::string(what) + ": " + msg;
  throw StoreError(msg, rc);
}

void Db::open(const std::string& path, bool create, Access access, Locking locking) {
  close();
  int flags = locking == Locking::engine ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  if (access == Access::read_write) {
    flags |= SQLITE_OPEN_READWRITE;
    if (create) flags |= SQLITE_OPEN_CREATE;
  } else {
    flags |= SQLITE_OPEN_READONLY;
    if (access == Access::immutable) {
      // A URI, so that the engine neither locks the file nor looks for its
      // write-ahead log: for files on media nothing can write to.
      flags |= SQLITE_OPEN_URI;
      name = "file:";
      // Bytes with a meaning in a URI are percent-encoded, so "a b?.db" becomes "a%20b%3F.db" and
      // its question mark cannot start the parameters.
      for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
          name += static_cast<char>(c);
        } else {
          static const char* hex = "0123456789ABCDEF";
          name += '%';
          name += hex[c >> 4];
          name += hex[c & 15];
        }
      }
      name += "?immutable=1";
    }
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  // A failed open can still leave a handle, which holds the message. The text is copied first,
  // then the handle is closed and cleared so that is_open() reports false.
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(msg, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() { close(); }

void Db::close() {
  // Statements are finalized before their connection closes. No Stmt may outlive this call, since
  // its destructor would reset a finalized handle.
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Db::pass_write_gate() const {
  if (!write_gate_) return;
  // The gate is taken out before it runs, so writes it makes through this same connection do not
  // call it again.
  std::function<void()> gate = std::move(write_gate_);
  write_gate_ = nullptr;
  try {
    gate();
  } catch (...) {
    write_gate_ = std::move(gate);
    throw;
  }
}

void Db::exec(const std::string& sql) {
  if (!db_) throw StoreError("the store is closed", SQLITE_MISUSE);
  pass_write_gate();
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw StoreError(msg, rc);
  }
}

sqlite3_stmt* Db::cached(std::string_view sql) const {
  if (!db_) throw StoreError("the store is closed", SQLITE_MISUSE);
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  std::string key(sql);
  sqlite3_stmt* st = nullptr;
  // Only the first statement in the text is prepared. A failure throws before the insertion below,
  // so bad SQL is never cached.
  check(db_,
        sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr));
  cache_.emplace(std::move(key), st);
  return st;
}

long long Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Db::changes() const { return sqlite3_changes(db_); }

Stmt::Stmt(const Db& db, std::string_view sql) : owner_(db), db_(db.handle()), st_(db.cached(sql)) {}

Stmt::~Stmt() {
  // Without the reset an unfinished query would keep its read lock. An error returned here repeats
  // one that step() has already thrown.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

Stmt& Stmt::bind(int i, std::string_view v) {
  // The engine makes its own copy, so v may go away at once. A view with a null data pointer binds
  // NULL, unlike "", which binds an empty text.
  check(db_, sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  return *this;
}

Stmt& Stmt::bind_static(int i, std::string_view v) {
  check(db_, sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  return *this;
}

Stmt& Stmt::bind(int i, long long v) {
  check(db_, sqlite3_bind_int64(st_, i, v));
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  check(db_, sqlite3_bind_double(st_, i, v));
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  check(db_, sqlite3_bind_null(st_, i));
  return *this;
}

bool Stmt::step() {
  if (owner_.write_gate_set() && !sqlite3_stmt_readonly(st_)) owner_.pass_write_gate();
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  check(db_, rc);
  return false;
}

void Stmt::run() {
  while (step()) {}
}

void Stmt::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

int Stmt::column_type(int col) const { return sqlite3_column_type(st_, col); }

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  // The byte count is asked for after the text, because fetching the text may convert the value.
  // Using it keeps embedded null characters.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::string_view Stmt::view(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col))};
}

long long Stmt::int64(int col) const { return sqlite3_column_int64(st_, col); }

double Stmt::real(int col) const { return sqlite3_column_double(st_, col); }

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<long long> Stmt::opt_int64(int col) const {
  // NULL must be tested separately, as int64() reads it as 0.
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::optional<double> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

Transaction::Transaction(Db& db) : db_(db) {
  // The gate runs before BEGIN, so its work stays outside this transaction. If it throws, nothing
  // has been begun and no rollback follows.
  db_.pass_write_gate();
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the work.
  Stmt(db_, "BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
  // Uses the raw call because a destructor must not throw.
  if (!done_ && db_.is_open()) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  Stmt(db_, "COMMIT").run();
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  done_ = true;
}

}  // namespace vantorq::sql
