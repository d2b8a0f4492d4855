/*
 * Keeps the server's accounts, tokens, sign-ins, resets, attempts and change records in one SQLite
 * file. Opening the store prepares the file, brings its schema up to date on the writer connection
 * and only then opens the readers. Plain reads lease a reader from the pool, while writes take
 * turns on the single writer; a method that needs both gives its reader back first. A change
 * transaction joins the writer's group, numbers records in memory and saves the last number on the
 * account row at commit. SQLite's StoreError leaves the store's methods as StorageError.
 */
#include "server/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

#include "server/email.h"
#include "server/sqlite_writer.h"
#include "server/store_rows.h"
#include "vantorq/common/sqlite_db.h"

namespace vantorq::server {

namespace {

using sql::Stmt;
namespace fs = std::filesystem;

// Each step takes the schema from version i to i + 1.
const char* const MIGRATIONS[] = {R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  password TEXT NOT NULL,
  created INTEGER NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0,
  seq INTEGER NOT NULL DEFAULT 0,
  last_sync INTEGER
);
CREATE TABLE IF NOT EXISTS tokens (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hash TEXT NOT NULL UNIQUE,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  created INTEGER NOT NULL,
  last_used INTEGER NOT NULL,
  expires INTEGER
);
CREATE INDEX IF NOT EXISTS tokens_account ON tokens(account);
CREATE TABLE IF NOT EXISTS links (
  device_hash TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  edition TEXT NOT NULL,
  created INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  account INTEGER REFERENCES accounts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS resets (
  hash TEXT PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS rate_limits (
  bucket TEXT PRIMARY KEY,
  window_start INTEGER NOT NULL,
  count INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS records (
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  edition TEXT NOT NULL,
  uid TEXT NOT NULL,
  seq INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (account, edition, uid)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS records_seq ON records(account, edition, seq);
)SQL",
                                  // Version 2: attempts are kept one by one (sliding windows, per address and
                                  // per account and address) instead of counted in fixed windows.
                                  R"SQL(
DROP TABLE IF EXISTS rate_limits;
CREATE TABLE IF NOT EXISTS attempts (
  bucket BLOB NOT NULL,
  email TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS attempts_bucket ON attempts(bucket, at);
CREATE INDEX IF NOT EXISTS attempts_at ON attempts(at);
CREATE INDEX IF NOT EXISTS attempts_email ON attempts(email) WHERE email <> '';
)SQL",
                                  // What each account stores, kept with every change for the quotas.
                                  R"SQL(
ALTER TABLE accounts ADD COLUMN stored_records INTEGER NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN stored_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET
  stored_records = (SELECT count(*) FROM records WHERE records.account = accounts.id),
  stored_bytes = (SELECT coalesce(sum(length(CAST(body AS BLOB))), 0) FROM records WHERE records.account = accounts.id);
)SQL",
                                  // A collected sign-in is kept, spent, until it is cleared with the expired
                                  // ones, so that the device that started it can see that it was used.
                                  R"SQL(
ALTER TABLE links ADD COLUMN used INTEGER;
)SQL"};
// The version is the number of scripts above, now 4, and is what a migrated file carries in
// user_version. A schema change goes in as a new script at the end: a database already past an
// edited script would never run it again.
constexpr int SCHEMA_VERSION = static_cast<int>(std::size(MIGRATIONS));

// Brings every account's e-mail to its normal form, unless another account
// already holds that form (that one keeps its own and is found by it).
void normalize_sqlite_emails(sql::Db& db) {
  // Changes are collected first and applied after the SELECT has ended, so that no row is updated
  // while the same table is being walked. An address clean_email rejects is left as it is.
  std::vector<std::pair<long long, std::string>> changes;
  {
    Stmt st(db, "SELECT id, email FROM accounts ORDER BY id");
    while (st.step()) {
      const std::string email = st.text(1);
      if (auto normal = clean_email(email); normal && *normal != email) changes.emplace_back(st.int64(0), *normal);
    }
  }
  for (const auto& [id, normal] : changes) {
    // The check runs inside each update, so it sees the updates before it. If accounts 3 and 7
    // share a normal form, 3 takes it and 7 keeps its own; without the check the UNIQUE constraint
    // on email would fail the whole migration.
    Stmt up(db, "UPDATE accounts SET email = ? WHERE id = ? AND NOT EXISTS (SELECT 1 FROM accounts WHERE email = ?)");
    up.bind(1, normal).bind(2, id).bind(3, normal).run();
  }
}

using rows::ACCOUNT_COLUMNS;
using rows::kind_text;
using rows::LINK_COLUMNS;
using rows::TOKEN_COLUMNS;

// A row of a statement, as the shared row readers take it.
struct SqliteRow {
  // Only a reference: the row must be read before the statement steps on, is reset or goes away.
  const Stmt& st;
  std::int64_t int64(int col) const { return st.int64(col); }
  std::string text(int col) const { return st.text(col); }
  // SQLite reads a NULL column as 0, so the null test comes first. Otherwise a device token
  // without an expiry would seem to have expired in 1970.
  std::optional<std::int64_t> opt_int64(int col) const {
    if (st.is_null(col)) return std::nullopt;
    return st.int64(col);
  }
  bool flag(int col) const { return st.int64(col) != 0; }
};

Account read_account(const Stmt& st) { return rows::account(SqliteRow{st}); }
Token read_token(const Stmt& st) { return rows::token(SqliteRow{st}); }
Link read_link(const Stmt& st) { return rows::link(SqliteRow{st}); }

// Makes sure the database file exists with access for its owner only, before SQLite opens it. A
// directory that is already there keeps its mode, while an existing database file is set to 0600
// again on each start that may create one.
void prepare_file(const fs::path& path) {
  std::error_code ec;
  // A bare file name has an empty parent path, meaning the current directory, and there is nothing
  // to create.
  const fs::path dir = path.parent_path();
  if (!dir.empty() && !fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw StorageError("can't create " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
  }
  if (!fs::exists(path, ec)) {
    // The file is born with mode 0600 instead of being narrowed afterwards, so there is no moment
    // when others could open it. The mask belongs to the whole process, so it is put back straight
    // after the open, before the failure check can throw.
    const mode_t old = ::umask(0077);
    // Append mode creates the file without truncating it, so a database another process makes in
    // between keeps its contents.
    FILE* f = std::fopen(path.c_str(), "a");
    ::umask(old);
    if (!f) throw StorageError("can't create " + path.string());
    std::fclose(f);
  }
  ::chmod(path.c_str(), 0600);
}

class Pool;

// One pooled connection, returned on destruction; or the writer's connection
// (no pool), held while `writing` is.
class Lease {
 public:
  Lease(Pool* pool, sql::Db* db, std::unique_lock<std::mutex> writing = {})
      : pool_(pool), db_(db), writing_(std::move(writing)) {}
  // The moved-from lease loses its connection pointer, so its destructor gives nothing back.
  // Otherwise one connection would be in the free list twice and two threads could use it at once.
  Lease(Lease&& o) noexcept : pool_(o.pool_), db_(o.db_), writing_(std::move(o.writing_)) { o.db_ = nullptr; }
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  sql::Db& operator*() const { return *db_; }

 private:
  // Null for a lease on the writer.
  Pool* pool_;
  sql::Db* db_;
  std::unique_lock<std::mutex> writing_;  // held by a writer until its connection is back
};

class Pool {
 public:
  // `size` readers and the writer; without `create`, MissingDatabase unless
  // the file holds the server's tables.
  Pool(const std::string& path, int size, bool create) : writer_(connect(path, true, create)) {
    // The writer is constructed before this loop runs, so the schema is already current when the
    // readers connect, and they skip the check for a missing database.
    for (int i = 0; i < size; ++i) {
      // free_ holds plain pointers to connections that all_ owns. They stay valid when all_ grows,
      // since only the unique_ptrs move, not the connections.
      free_.push_back(all_.emplace_back(connect(path, false)).get());
    }
  }

  // The connection for a plain write: every write of this process goes
  // through the one writer, so they take turns there and never meet
  // SQLite's busy handler (which sleeps up to 100 ms between tries); only
  // another process's writer can make them wait there.
  Lease take_writer() { return Lease(nullptr, &writer_.db(), writer_.plain()); }
  SqliteWriter& writer() { return writer_; }

  // Waits without a time limit until a reader is free. A thread that holds a reader must therefore
  // not ask for another: with a pool of one it would wait for itself, and with more, several such
  // threads could block each other.
  Lease take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    sql::Db* db = free_.back();
    free_.pop_back();
    return Lease(this, db);
  }
  void give(sql::Db* db) {
    {
      std::lock_guard lock(mu_);
      free_.push_back(db);
    }
    cv_.notify_one();
  }

 private:
  static std::unique_ptr<sql::Db> connect(const std::string& path, bool first, bool create = true) {
    auto db = std::make_unique<sql::Db>();
    db->open(path, false);
    // A new or foreign SQLite file normally has user_version 0, so 0 is read as having no server
    // tables. The test comes before the journal mode and the migration, which would change the
    // file.
    if (!create && schema_version(*db) == 0) throw MissingDatabase("there is no server database at " + path);
    // Another process holding the write lock: look again every millisecond
    // for up to 15 s (SQLite's own handler sleeps up to 100 ms between looks).
    sqlite3_busy_handler(
        db->handle(),
        [](void*, int tries) {
          // Returning 0 makes SQLite give up and report the database as busy; any other value
          // makes it try again.
          if (tries >= 15000) return 0;
          ::usleep(1000);
          return 1;
        },
        nullptr);
    db->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;");
    // WAL mode is stored in the file, so setting it once on the writer is enough for the readers
    // opened later. It lets them read a steady snapshot while the writer is at work.
    if (first) {
      db->exec("PRAGMA journal_mode = WAL;");
      migrate(*db);
    }
    return db;
  }

  static long long schema_version(sql::Db& db) {
    Stmt version(db, "PRAGMA user_version");
    version.step();
    return version.int64(0);
  }

  // One process at a time: the version is read again under the write lock,
  // since another process starting at the same moment may have migrated.
  static void migrate(sql::Db& db) {
    auto version = [&db] { return schema_version(db); };
    // The usual start ends here, without asking for the write lock.
    if (version() == SCHEMA_VERSION) return;
    db.exec("BEGIN IMMEDIATE");
    try {
      // Zero for a new file, or whatever version another process has reached while this one waited
      // for the lock.
      const long long v = version();
      if (v > SCHEMA_VERSION)
        throw StorageError("the database was written by a newer vantorq-server (schema " + std::to_string(v) + ")");
      // A script's index is the version it starts from: a new file runs scripts 0 to 3, and a file
      // at version 2 runs scripts 2 and 3.
      for (long long step = v; step < SCHEMA_VERSION; ++step) {
        db.exec(MIGRATIONS[step]);
        if (step == 1) normalize_sqlite_emails(db);  // version 2 compares e-mails in their normal form
      }
      db.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
      db.exec("COMMIT");
    } catch (...) {
      // Called directly and with its result ignored, so that a failing rollback can't replace the
      // exception that explains what went wrong.
      sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  SqliteWriter writer_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<sql::Db>> all_;
  std::vector<sql::Db*> free_;
};

Lease::~Lease() {
  // A moved-from lease has no connection and a writer's lease has no pool, so neither gives
  // anything back here. The writer's lock is released afterwards, when writing_ is destroyed.
  if (db_ && pool_) pool_->give(db_);
}

// Rethrows the exception being handled, SQLite's StoreError as StorageError:
// the one type of storage failure the server's handlers expect.
[[noreturn]] void rethrow_as_storage_error() {
  // May only be called from inside a catch block, since a bare throw with no exception in flight
  // ends the program. Exceptions that aren't a StoreError, such as a StorageError thrown here or
  // an error from a callback, pass through unchanged. In the methods' function-level handlers the
  // locals are already destroyed, so the lease has been returned by then.
  try {
    throw;
  } catch (const StoreError& e) {
    throw StorageError(e.what());
  }
}

// Calls `each` for the records of `edition` in `window`, by number; the
// statement is reset before it returns.
void records_after(sql::Db& db, std::int64_t account, const std::string& edition, const RecordWindow& window,
                   const std::function<void(const StoredRecord&)>& each) {
  // The two middle bounds cut out the caller's own writes. With since 10, skip_after 12 and
  // skip_upto 15, the records numbered 11, 12 and 16 onwards come back. With both bounds at their
  // default of 0, the condition holds for every number and nothing is skipped.
  Stmt st(db,
          "SELECT uid, body, seq FROM records WHERE account = ? AND edition = ? AND seq > ? "
          "AND (seq <= ? OR seq > ?) ORDER BY seq LIMIT ?");
  st.bind(1, static_cast<long long>(account)).bind(2, edition).bind(3, static_cast<long long>(window.since));
  st.bind(4, static_cast<long long>(window.skip_after)).bind(5, static_cast<long long>(window.skip_upto));
  st.bind(6, static_cast<long long>(window.limit.value_or(-1)));  // -1: no limit
  StoredRecord r;
  while (st.step()) {
    r.uid = st.text(0);
    r.body = st.text(1);
    r.seq = st.int64(2);
    each(r);
  }
  st.reset();
}

// The account's change transaction: a member of the writer's group, which
// holds SQLite's write lock (for every account at once) from the first read
// to the group's commit.
class SqliteChanges : public ChangeTransaction {
 public:
  // Joining comes first and fills lock_, so the read of the account row already happens under the
  // write lock. That read sees what earlier members of the group wrote on the same connection. The
  // initializers depend on the order of the fields: lock_ must exist before group_ is set.
  SqliteChanges(SqliteWriter& writer, std::int64_t account)
      : writer_(writer), group_(writer.join(lock_)), db_(writer.db()), account_(account) {
    try {
      Stmt st(db_, "SELECT seq, stored_records, stored_bytes FROM accounts WHERE id = ?");
      st.bind(1, static_cast<long long>(account));
      if (!st.step()) throw StorageError("no such account");
      seq_ = st.int64(0);
      usage_ = {st.int64(1), st.int64(2)};
    } catch (...) {
      // The destructor doesn't run for an object whose constructor throws, so the group has to be
      // left here.
      writer_.leave(lock_, group_, false);
      rethrow_as_storage_error();
    }
  }
  ~SqliteChanges() override {
    // After a successful commit the lock is already gone and nothing is left to do. Still holding
    // it means the transaction was abandoned or failed, and the group is left without a commit.
    if (lock_.owns_lock()) writer_.leave(lock_, group_, false);
  }

  std::optional<std::string> find(const std::string& edition, const std::string& uid) override try {
    // Runs on the writer's connection, so it also finds records written earlier in this
    // transaction.
    Stmt st(db_, "SELECT body FROM records WHERE account = ? AND edition = ? AND uid = ?");
    st.bind(1, static_cast<long long>(account_)).bind(2, edition).bind(3, uid);
    if (!st.step()) return std::nullopt;
    return st.text(0);
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::int64_t write(const std::string& edition, const std::string& uid, const std::string& body) override try {
    // Numbers are counted in memory and reach the account row only in commit(). If the account
    // stands at 7, two writes get 8 and 9 and commit saves 9. Replacing a uid moves its record to
    // the new number, so the old number is no longer found and a client that already had the
    // record is sent the new body.
    ++seq_;
    Stmt st(db_,
            "INSERT INTO records (account, edition, uid, seq, body) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT(account, edition, uid) DO UPDATE SET seq = excluded.seq, body = excluded.body");
    st.bind(1, static_cast<long long>(account_)).bind(2, edition).bind(3, uid).bind(4, static_cast<long long>(seq_));
    st.bind(5, body).run();
    return seq_;
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::int64_t seq() override { return seq_; }
  // The figures read at the start; neither write() nor grow() changes them.
  Usage usage() override { return usage_; }
  void grow(Usage delta) override {
    // Deltas add up over several calls and may be negative, as when a shorter body replaces a
    // longer one.
    grown_.records += delta.records;
    grown_.bytes += delta.bytes;
  }

  void commit(const std::string& edition, const RecordWindow& window, std::int64_t now,
              const std::function<void(const StoredRecord&)>& each) override try {
    // Read before the transaction is durable: if something fails from here on, the caller has been
    // given records whose numbers may never be committed. An exception from the callback also ends
    // the commit, and the destructor then leaves the group.
    records_after(db_, account_, edition, window, each);
    {
      // Reset before leaving: the next member uses the same cached statement.
      Stmt st(db_,
              "UPDATE accounts SET seq = ?, last_sync = ?, stored_records = stored_records + ?, "
              "stored_bytes = stored_bytes + ? WHERE id = ?");
      // This row must be updated before leaving. The next member of the group may be the same
      // account and starts from the number stored here; a stale one would hand out the same
      // numbers twice.
      st.bind(1, static_cast<long long>(seq_)).bind(2, static_cast<long long>(now));
      st.bind(3, static_cast<long long>(grown_.records)).bind(4, static_cast<long long>(grown_.bytes));
      st.bind(5, static_cast<long long>(account_)).run();
    }
    // From here on the writer may belong to another thread, so db_ must not be used again.
    writer_.leave(lock_, group_, true);
  } catch (...) {
    rethrow_as_storage_error();
  }

 private:
  SqliteWriter& writer_;
  std::unique_lock<std::mutex> lock_;  // the writer's connection, until leave()
  // Identifies the group joined, as leave() needs it.
  std::uint64_t group_;
  sql::Db& db_;
  std::int64_t account_;
  std::int64_t seq_ = 0;
  // usage_ is the state at the start, grown_ the change to add at commit.
  Usage usage_, grown_;
};

class SqliteStore : public ServerStore {
 public:
  SqliteStore(const std::string& path, int connections, bool create) : pool_(path, connections, create) {}

  std::optional<Account> create_account(const std::string& email, const std::string& hash, std::int64_t now) override
      try {
    auto db = pool_.take_writer();
    Stmt st(*db, "INSERT INTO accounts (email, password, created) VALUES (?, ?, ?) ON CONFLICT(email) DO NOTHING");
    st.bind(1, email).bind(2, hash).bind(3, static_cast<long long>(now)).run();
    // On a taken e-mail the insert does nothing instead of failing, and a change count of 0 is how
    // that shows.
    if ((*db).changes() == 0) return std::nullopt;
    Account a;
    // Both this id and the change count belong to the connection, so they are only right while the
    // lease keeps other writes off it.
    a.id = (*db).last_insert_rowid();
    a.email = email;
    a.password = hash;
    a.created = now;
    return a;
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<Account> account_by_email(const std::string& email) override try {
    auto db = pool_.take();
    Stmt st(*db, std::string(ACCOUNT_COLUMNS) + "WHERE email = ?");
    st.bind(1, email);
    if (!st.step()) return std::nullopt;
    return read_account(st);
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<Account> account_by_id(std::int64_t id) override try {
    auto db = pool_.take();
    Stmt st(*db, std::string(ACCOUNT_COLUMNS) + "WHERE id = ?");
    st.bind(1, static_cast<long long>(id));
    if (!st.step()) return std::nullopt;
    return read_account(st);
  } catch (...) {
    rethrow_as_storage_error();
  }

  void set_password(std::int64_t account, const std::string& hash) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "UPDATE accounts SET password = ? WHERE id = ?");
    st.bind(1, hash).bind(2, static_cast<long long>(account)).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  void set_disabled(std::int64_t account, bool disabled) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "UPDATE accounts SET disabled = ? WHERE id = ?");
    st.bind(1, disabled ? 1 : 0).bind(2, static_cast<long long>(account)).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  void delete_account(std::int64_t account) override try {
    auto db = pool_.take_writer();
    // One transaction, so that a failure halfway can't leave an account without its records. The
    // account's own row goes last, after the rows that refer to it.
    sql::Transaction tx(*db);
    for (const char* q : {"DELETE FROM records WHERE account = ?", "DELETE FROM tokens WHERE account = ?",
                          "DELETE FROM links WHERE account = ?", "DELETE FROM resets WHERE account = ?",
                          "DELETE FROM accounts WHERE id = ?"}) {
      Stmt st(*db, q);
      st.bind(1, static_cast<long long>(account)).run();
    }
    tx.commit();
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::vector<AccountSummary> list_accounts() override try {
    std::vector<AccountSummary> out;
    {
      auto db = pool_.take();
      Stmt st(*db, std::string(ACCOUNT_COLUMNS) + "ORDER BY email");
      while (st.step()) out.push_back(AccountSummary{read_account(st), {}});
    }
    // Runs after the block above has given its reader back, because per_edition() takes one
    // itself. Each count is a separate read, so it can be slightly newer than the list of
    // accounts.
    for (auto& s : out) s.records_per_edition = per_edition(s.account.id);
    return out;
  } catch (...) {
    rethrow_as_storage_error();
  }

  AccountSummary summary(std::int64_t account) override try {
    // The reader used here is returned before per_edition() asks for its own.
    auto a = account_by_id(account);
    if (!a) throw StorageError("no such account");
    return AccountSummary{*a, per_edition(account)};
  } catch (...) {
    rethrow_as_storage_error();
  }

  void add_token(const Token& t) override try {
    auto db = pool_.take_writer();
    insert_token(*db, t);
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<Token> use_token(const std::string& hash, std::int64_t now) override try {
    std::optional<Token> t;
    {
      auto db = pool_.take();  // given back before a writer's turn is awaited
      Stmt st(*db, std::string(TOKEN_COLUMNS) + "WHERE hash = ?");
      st.bind(1, hash);
      if (!st.step()) return std::nullopt;
      t = read_token(st);
    }
    // The expiry second itself is already too late: a session that expires at 1000 is refused at
    // 1000 and accepted at 999.
    if (t->expires && *t->expires <= now) return std::nullopt;
    // Last use is shown to the minute; skip the write when it hasn't moved.
    if (now - t->last_used >= 60) {
      // With a last use of 1000, a request at 1059 writes nothing and one at 1060 does. Frequent
      // requests thus mostly stay off the single writer.
      auto writer = pool_.take_writer();
      Stmt up(*writer, "UPDATE tokens SET last_used = ? WHERE id = ?");
      up.bind(1, static_cast<long long>(now)).bind(2, static_cast<long long>(t->id)).run();
      t->last_used = now;
    }
    return t;
  } catch (...) {
    rethrow_as_storage_error();
  }

  void delete_token(const std::string& hash) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "DELETE FROM tokens WHERE hash = ?");
    st.bind(1, hash).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  bool revoke_token(std::int64_t account, std::int64_t id) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "DELETE FROM tokens WHERE account = ? AND id = ?");
    st.bind(1, static_cast<long long>(account)).bind(2, static_cast<long long>(id)).run();
    return (*db).changes() > 0;
  } catch (...) {
    rethrow_as_storage_error();
  }

  void revoke_all(std::int64_t account, const std::string& keep) override try {
    auto db = pool_.take_writer();
    sql::Transaction tx(*db);
    {
      Stmt st(*db, "DELETE FROM tokens WHERE account = ? AND hash <> ?");
      st.bind(1, static_cast<long long>(account)).bind(2, keep).run();
    }
    // Matches the sign-ins this account has approved. One still waiting for approval has NULL as
    // its account and stays.
    Stmt links(*db, "DELETE FROM links WHERE account = ?");
    links.bind(1, static_cast<long long>(account)).run();
    tx.commit();
  } catch (...) {
    rethrow_as_storage_error();
  }

  void revoke_sessions(std::int64_t account) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "DELETE FROM tokens WHERE account = ? AND kind = ?");
    st.bind(1, static_cast<long long>(account)).bind(2, kind_text(TokenKind::session)).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::vector<Token> tokens(std::int64_t account, TokenKind kind) override try {
    auto db = pool_.take();
    Stmt st(*db, std::string(TOKEN_COLUMNS) + "WHERE account = ? AND kind = ? ORDER BY id");
    st.bind(1, static_cast<long long>(account)).bind(2, kind_text(kind));
    std::vector<Token> out;
    while (st.step()) out.push_back(read_token(st));
    return out;
  } catch (...) {
    rethrow_as_storage_error();
  }

  bool add_link(const Link& l, std::int64_t now) override try {
    auto db = pool_.take_writer();
    {
      // Expired sign-ins are kept for a day so that a late poll still reads "expired".
      Stmt gc(*db, "DELETE FROM links WHERE expires < ?");
      // A sign-in that expired at 1000 is removed by the first call made after 87400. Until then
      // its short code stays taken.
      gc.bind(1, static_cast<long long>(now - 86400)).run();
    }
    Stmt st(*db,
            "INSERT INTO links (device_hash, code, edition, created, expires) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING");
    st.bind(1, l.device_hash).bind(2, l.code).bind(3, l.edition).bind(4, static_cast<long long>(now));
    st.bind(5, static_cast<long long>(l.expires)).run();
    // The insert is skipped when either the device hash or the short code exists already, and both
    // cases return false.
    return (*db).changes() > 0;
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<Link> link_by_code(const std::string& code) override try {
    auto db = pool_.take();
    Stmt st(*db, std::string(LINK_COLUMNS) + "WHERE code = ?");
    st.bind(1, code);
    if (!st.step()) return std::nullopt;
    return read_link(st);
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<Link> link_by_device(const std::string& hash) override try {
    auto db = pool_.take();
    Stmt st(*db, std::string(LINK_COLUMNS) + "WHERE device_hash = ?");
    st.bind(1, hash);
    if (!st.step()) return std::nullopt;
    return read_link(st);
  } catch (...) {
    rethrow_as_storage_error();
  }

  bool approve_link(const std::string& code, std::int64_t account, std::int64_t now) override try {
    auto db = pool_.take_writer();
    // All conditions sit in the one statement, so a code can be approved once only: a second
    // approval, even by the same account, finds the column filled and changes nothing.
    Stmt st(*db, "UPDATE links SET account = ? WHERE code = ? AND account IS NULL AND expires > ?");
    st.bind(1, static_cast<long long>(account)).bind(2, code).bind(3, static_cast<long long>(now)).run();
    return (*db).changes() > 0;
  } catch (...) {
    rethrow_as_storage_error();
  }

  bool complete_link(const std::string& device_hash, const Token& token) override try {
    auto db = pool_.take_writer();
    sql::Transaction tx(*db);
    // An approved sign-in is collected before it expires, once, or not at all.
    Stmt st(*db,
            "UPDATE links SET used = ?3 WHERE device_hash = ?1 AND account = ?2 AND expires > ?3 AND used IS NULL");
    // The token's creation time serves as the current time, both for the expiry test and as the
    // moment of use. The token must name the account that approved the sign-in, or no row matches.
    st.bind(1, device_hash)
        .bind(2, static_cast<long long>(token.account))
        .bind(3, static_cast<long long>(token.created));
    st.run();
    // No row matched, so there is nothing to commit and no token is stored. Marking the sign-in
    // and adding the token succeed or fail together.
    if ((*db).changes() == 0) return false;
    insert_token(*db, token);
    tx.commit();
    return true;
  } catch (...) {
    rethrow_as_storage_error();
  }

  void add_reset(const std::string& hash, std::int64_t account, std::int64_t expires) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "INSERT INTO resets (hash, account, expires) VALUES (?, ?, ?)");
    st.bind(1, hash).bind(2, static_cast<long long>(account)).bind(3, static_cast<long long>(expires)).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::optional<std::int64_t> take_reset(const std::string& hash, std::int64_t now) override try {
    auto db = pool_.take_writer();
    sql::Transaction tx(*db);
    std::optional<std::int64_t> account;
    {
      Stmt st(*db, "SELECT account, expires FROM resets WHERE hash = ?");
      st.bind(1, hash);
      // An expired token is treated like an unknown one. The block ends the SELECT before the row
      // is deleted.
      if (st.step() && st.int64(1) > now) account = st.int64(0);
    }
    // The token goes whether or not it was still valid, so it can't be used a second time. Other
    // expired ones are cleared along with it.
    Stmt del(*db, "DELETE FROM resets WHERE hash = ? OR expires <= ?");
    del.bind(1, hash).bind(2, static_cast<long long>(now)).run();
    tx.commit();
    return account;
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::vector<std::int64_t> attempts(const std::string& bucket, std::int64_t since) override try {
    auto db = pool_.take();
    // The lower bound is exclusive, in step with add_attempt(), which deletes attempts at or
    // before its limit. With a window of 900 seconds at time 10000, an attempt at 9100 no longer
    // counts and may be deleted, while one at 9101 still counts.
    Stmt st(*db, "SELECT at FROM attempts WHERE bucket = ? AND at > ? ORDER BY at");
    st.bind(1, bucket).bind(2, static_cast<long long>(since));
    std::vector<std::int64_t> out;
    while (st.step()) out.push_back(st.int64(0));
    return out;
  } catch (...) {
    rethrow_as_storage_error();
  }

  void add_attempt(const std::string& bucket, const std::string& email, std::int64_t now, std::int64_t forget) override
      try {
    auto db = pool_.take_writer();
    // Clearing old attempts and adding the new one share a transaction. The clearing covers every
    // bucket, so callers have to pass a limit that suits the longest window in use.
    sql::Transaction tx(*db);
    {
      Stmt gc(*db, "DELETE FROM attempts WHERE at <= ?");
      gc.bind(1, static_cast<long long>(forget)).run();
    }
    Stmt st(*db, "INSERT INTO attempts (bucket, email, at) VALUES (?, ?, ?)");
    st.bind(1, bucket).bind(2, email).bind(3, static_cast<long long>(now)).run();
    tx.commit();
  } catch (...) {
    rethrow_as_storage_error();
  }

  void clear_hits(const std::string& bucket) override try {
    auto db = pool_.take_writer();
    Stmt st(*db, "DELETE FROM attempts WHERE bucket = ?");
    st.bind(1, bucket).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  void clear_attempts_of(const std::string& email) override try {
    // Attempts counted for an address alone are stored with an empty e-mail; without this test an
    // empty argument would wipe all of them.
    if (email.empty()) return;
    auto db = pool_.take_writer();
    Stmt st(*db, "DELETE FROM attempts WHERE email = ?");
    st.bind(1, email).run();
  } catch (...) {
    rethrow_as_storage_error();
  }

  using ServerStore::read_changes;
  // The transaction keeps a reference to the store's writer, so the store must outlive it. It also
  // keeps other writes of this process waiting, so it should be finished without calling a writing
  // method of the store in between.
  std::unique_ptr<ChangeTransaction> begin_changes(std::int64_t account) override {
    return std::make_unique<SqliteChanges>(pool_.writer(), account);
  }

  std::int64_t read_changes(std::int64_t account, const std::string& edition, const RecordWindow& window,
                            std::optional<std::int64_t> synced,
                            const std::function<void(const StoredRecord&)>& each) override try {
    std::int64_t seq = 0;
    std::optional<long long> last_sync;
    {
      auto db = pool_.take();  // given back before a writer's turn is awaited
      // The transaction gives both reads the same snapshot. Without it a record committed between
      // them could be left out of the answer while the sequence number, or a later one, told the
      // client it was up to date.
      Stmt begin(*db, "BEGIN");
      begin.run();
      try {
        {
          Stmt st(*db, "SELECT seq, last_sync FROM accounts WHERE id = ?");
          st.bind(1, static_cast<long long>(account));
          if (!st.step()) throw StorageError("no such account");
          seq = st.int64(0);
          last_sync = st.opt_int64(1);
        }
        // The callback runs while the snapshot and the reader are held, so a slow one keeps a
        // connection from the pool.
        records_after(*db, account, edition, window, each);
        Stmt(*db, "COMMIT").run();
      } catch (...) {
        // The connection goes back to the pool and must not carry an open transaction into its
        // next use. The result is ignored so that the first error is the one reported.
        sqlite3_exec((*db).handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    // The moment of the last sync is shown to the minute.
    if (!synced || (last_sync && *last_sync >= *synced - 60)) return seq;
    const std::int64_t now = *synced;
    auto writer = pool_.take_writer();
    // The condition is checked again because another sync may have stored a later moment since the
    // read. For a sync at 1000, a stored 940 is recent enough and 939 is replaced, the same limit
    // as in the test above.
    Stmt touch(*writer, "UPDATE accounts SET last_sync = ? WHERE id = ? AND (last_sync IS NULL OR last_sync < ?)");
    touch.bind(1, static_cast<long long>(now)).bind(2, static_cast<long long>(account));
    touch.bind(3, static_cast<long long>(now - 60)).run();
    return seq;
  } catch (...) {
    rethrow_as_storage_error();
  }

  std::string check() override try {
    auto db = pool_.take();
    Stmt st(*db, "PRAGMA integrity_check");
    std::string out;
    while (st.step()) out += (out.empty() ? "" : "\n") + st.text(0);
    return out;
  } catch (...) {
    rethrow_as_storage_error();
  }

 private:
  // Works on the connection it is given instead of taking the writer, because complete_link()
  // already holds it inside its own transaction. The caller must hold the writer. The token's id
  // is ignored, as the database assigns one.
  static void insert_token(sql::Db& db, const Token& t) {
    Stmt st(
        db,
        "INSERT INTO tokens (hash, account, kind, label, created, last_used, expires) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, t.hash).bind(2, static_cast<long long>(t.account)).bind(3, kind_text(t.kind)).bind(4, t.label);
    st.bind(5, static_cast<long long>(t.created)).bind(6, static_cast<long long>(t.last_used));
    if (t.expires) st.bind(7, static_cast<long long>(*t.expires));
    else st.bind_null(7);
    st.run();
  }

  std::vector<std::pair<std::string, std::int64_t>> per_edition(std::int64_t account) {
    // Takes a reader of its own, so the caller must not be holding one. Editions without records
    // don't appear in the result.
    auto db = pool_.take();
    Stmt st(*db, "SELECT edition, count(*) FROM records WHERE account = ? GROUP BY edition ORDER BY edition");
    st.bind(1, static_cast<long long>(account));
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.step()) out.emplace_back(st.text(0), st.int64(1));
    return out;
  }

  Pool pool_;
};

}  // namespace

std::unique_ptr<ServerStore> open_sqlite_store(const std::string& path, int connections, bool create) {
  try {
    // Without permission to create, the path must already be a regular file, and nothing on disk
    // is touched before that is known.
    if (create) prepare_file(path);
    else if (std::error_code ec; !fs::is_regular_file(path, ec))
      throw MissingDatabase("there is no server database at " + path);
    // Connecting and migrating happen in this constructor, so their errors are caught here and
    // reported with the path. MissingDatabase isn't a StoreError and passes through as it is.
    return std::make_unique<SqliteStore>(path, connections, create);
  } catch (const StoreError& e) {
    throw StorageError(path + ": " + e.what());
  }
}

std::string default_store_path() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative value is ignored, as the XDG base directory specification asks: /data gives
  // /data/vantorq-server/server.db, while a plain data falls back to the home directory.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path starts at the current directory, so it then depends on
    // where the server is started.
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return (base / "vantorq-server" / "server.db").string();
}

}  // namespace vantorq::server
