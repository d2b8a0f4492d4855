// The store's file: where it lives, opening it (made private to its owner,
// read-only when it can't be written) and bringing its tables up to date.
// The records are in storage_settings, storage_lifts, storage_body and
// storage_tombstones.
#include "vantorq/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/edition.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

namespace fs = std::filesystem;
using sql::Stmt;
using sql::Transaction;

// ---- opening ------------------------------------------------------------

namespace {

// Every use of the connection holds the store's own lock (mutex_), so the
// engine need not lock it again for each call.
constexpr auto LOCKING = sql::Db::Locking::caller;

[[noreturn]] void fail_errno(const std::string& what, const fs::path& p) {
  throw StoreError(what + " " + p.string() + ": " + std::strerror(errno), -1);
}

// Creates every missing directory of `dir`, each accessible to its owner only.
void make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  fs::path cur;
  for (const auto& part : dir) {
    cur /= part;
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0) continue;
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) fail_errno("cannot create the directory", cur);
    ::chmod(cur.c_str(), 0700);
  }
}

// Creates the file readable and writable by its owner only; false when it
// already existed.
bool create_private_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail_errno("cannot create the database", p);
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  return true;
}

const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS lifts (
  id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL, exercise TEXT NOT NULL, weight REAL NOT NULL,
  reps INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'training', note TEXT NOT NULL DEFAULT '',
  week INTEGER, day INTEGER, set_no INTEGER, rpe REAL, done INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS bodyweight (week INTEGER PRIMARY KEY, date TEXT NOT NULL, weight REAL NOT NULL);
CREATE TABLE IF NOT EXISTS bodyfat (
  month INTEGER PRIMARY KEY, date TEXT NOT NULL, percent REAL NOT NULL, method TEXT NOT NULL, weight REAL);
CREATE TABLE IF NOT EXISTS tombstones (uid TEXT PRIMARY KEY, kind TEXT NOT NULL, updated TEXT NOT NULL);
)sql";

std::set<std::string> column_names(sql::Db& db, const std::string& table) {
  std::set<std::string> names;
  Stmt st(db, "SELECT name FROM pragma_table_info(?)");
  st.bind(1, table);
  while (st.step()) names.insert(st.text(0));
  return names;
}

void migrate(sql::Db& db) {
  auto cols = column_names(db, "lifts");
  static const std::array<std::pair<const char*, const char*>, 7> added{{{"week", "INTEGER"},
                                                                         {"day", "INTEGER"},
                                                                         {"set_no", "INTEGER"},
                                                                         {"rpe", "REAL"},
                                                                         {"done", "INTEGER NOT NULL DEFAULT 1"},
                                                                         {"uid", "TEXT"},
                                                                         {"updated", "TEXT"}}};
  for (const auto& [name, decl] : added)
    if (!cols.count(name)) db.exec(std::string("ALTER TABLE lifts ADD COLUMN ") + name + " " + decl);
  for (const char* table : {"bodyweight", "bodyfat", "settings"})
    if (!column_names(db, table).count("updated"))
      db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN updated TEXT");

  const std::string stamp = now();

  // Sets without an identity get one; a set-form identity already taken by an
  // earlier row (possible only in old files) falls back to a random one.
  struct Pending {
    long long id;
    std::string uid;
  };
  std::vector<Pending> pending;
  {
    Stmt st(db, "SELECT id, week, day, exercise, set_no FROM lifts WHERE uid IS NULL OR uid = '' ORDER BY id");
    while (st.step()) {
      LogEntry e;
      if (!st.is_null(1)) e.week = static_cast<int>(st.int64(1));
      if (!st.is_null(2)) e.day = static_cast<int>(st.int64(2));
      e.exercise = st.text(3);
      if (!st.is_null(4)) e.set_no = static_cast<int>(st.int64(4));
      pending.push_back({st.int64(0), store_detail::derived_uid(e).value_or("")});
    }
  }
  const bool has_index = [&] {
    Stmt st(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'lifts_uid'");
    return st.step();
  }();
  if (!has_index) {
    // Rows that share a non-empty identity: the first keeps it.
    Stmt st(db,
            "SELECT id FROM (SELECT id, row_number() OVER (PARTITION BY uid ORDER BY id) AS n FROM lifts "
            "WHERE uid IS NOT NULL AND uid <> '') WHERE n > 1 ORDER BY id");
    while (st.step()) pending.push_back({st.int64(0), ""});
  }
  if (!pending.empty()) {
    std::unordered_set<std::string> taken;
    {
      Stmt st(db, "SELECT uid FROM lifts WHERE uid IS NOT NULL AND uid <> ''");
      while (st.step()) taken.insert(st.text(0));
    }
    for (auto& p : pending) {
      // A duplicate's own identity is in `taken`; an unset one is never there.
      if (p.uid.empty() || taken.count(p.uid)) {
        do p.uid = random_uid();
        while (taken.count(p.uid));
      }
      taken.insert(p.uid);
      Stmt up(db, "UPDATE lifts SET uid = ?, updated = ? WHERE id = ?");
      up.bind(1, p.uid).bind(2, stamp).bind(3, p.id).run();
    }
  }
  for (const char* table : {"bodyweight", "bodyfat", "settings"}) {
    Stmt st(db, std::string("UPDATE ") + table + " SET updated = ? WHERE updated IS NULL OR updated = ''");
    st.bind(1, stamp).run();
  }
  db.exec("CREATE UNIQUE INDEX IF NOT EXISTS lifts_uid ON lifts(uid)");
  // What the Start tab's bests read (Store::best_sets): the baselines, and
  // the done sets by exercise, reps and weight, so that the heaviest of each
  // group is one seek away. A file without them (made by an earlier version,
  // on read-only media) gives the same bests by reading every set.
  store_detail::create_best_indexes(db);
}

}  // namespace

namespace {

// The tables at this version's schema (an older file migrated), in one transaction.
void build_tables(sql::Db& db) {
  Transaction tx(db);
  db.exec(SCHEMA);
  migrate(db);
  store_detail::keep_deleted_records(db);
  store_detail::repair_rows(db);
  tx.commit();
}

// Makes a new store whole beside its place and moves it there: tables built
// with no syncs in a private temporary file, one sync of that file, a link to
// the store's name that never replaces a file another process made meanwhile,
// and a sync of the folder. Building the tables in place costs six syncs
// (journal, folder, file, write-ahead log), which a busy disk can stretch to
// tens of milliseconds at a first start. False when the store's file already
// exists, or when this way fails (the caller then makes the file in place).
bool make_new_store(const fs::path& path) {
  if (::access(path.c_str(), F_OK) == 0) return false;
  fs::path temp = path;
  temp += ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());  // left by an earlier run that had this process number
  try {
    if (!create_private_file(temp)) return false;
    {
      sql::Db db;
      db.open(temp.string(), false, sql::Db::Access::read_write, LOCKING);
      // Nothing here needs a journal file or a sync: the file is not the
      // store until it is whole and synced below.
      db.exec("PRAGMA synchronous = OFF");
      db.exec("PRAGMA journal_mode = MEMORY");
      build_tables(db);
      db.exec("PRAGMA journal_mode = WAL");
      db.close();
    }
    const int fd = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    // A link refused because the name exists means another process made the
    // store first: that one is opened as any existing store.
    const bool linked = synced && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (linked) {
      // The new name is made durable too: everything logged later goes into
      // a file that a power failure can't take away from its folder.
      const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
    return linked;
  } catch (const StoreError&) {
    ::unlink(temp.c_str());
    return false;
  }
}

// True when the store's file exists but it, or the directory that must take
// its write-ahead log, cannot be written (read-only media, no permission).
bool cannot_write(const fs::path& p) {
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  return ::access(p.c_str(), F_OK) == 0 && (::access(p.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0);
}

// Whether every table, column and index of this version is there.
bool tables_current(sql::Db& db) {
  auto lifts = column_names(db, "lifts");
  for (const char* c :
       {"date", "exercise", "weight", "reps", "kind", "note", "week", "day", "set_no", "rpe", "done", "uid", "updated"})
    if (!lifts.count(c)) return false;
  for (const char* table : {"bodyweight", "bodyfat", "settings"})
    if (!column_names(db, table).count("updated")) return false;
  if (column_names(db, "tombstones").empty()) return false;
  Stmt idx(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'lifts_uid'");
  return idx.step();
}

// Whether a deferred check may leave the file unread at opening: this
// version's tables, rows repaired under the current rules, and the
// write-ahead log already chosen (choosing it writes the file).
bool may_defer_check(sql::Db& db) {
  {
    Stmt st(db, "PRAGMA journal_mode");
    if (!st.step() || st.view(0) != "wal") return false;
  }
  return store_detail::rows_repaired(db) && tables_current(db);
}

// Whether the migration would change nothing: every column, stamp, identity
// and the index are there.
bool schema_current(sql::Db& db) {
  if (!tables_current(db)) return false;
  Stmt bare(db,
            "SELECT 1 FROM lifts WHERE uid IS NULL OR uid = '' OR updated IS NULL OR updated = '' UNION ALL "
            "SELECT 1 FROM bodyweight WHERE updated IS NULL OR updated = '' UNION ALL "
            "SELECT 1 FROM bodyfat WHERE updated IS NULL OR updated = '' UNION ALL "
            "SELECT 1 FROM settings WHERE updated IS NULL OR updated = '' LIMIT 1");
  return !bare.step();
}

// Reads the file through; throws when it is damaged.
void check_sound(sql::Db& db) {
  Stmt st(db, "PRAGMA quick_check");
  std::string first;
  int rows = 0;
  while (st.step()) {
    if (rows++ == 0) first = st.text(0);
  }
  if (rows != 1 || first != "ok") {
    std::replace(first.begin(), first.end(), '\n', ' ');
    throw StoreError("the file is damaged (" + first + ")", SQLITE_CORRUPT);
  }
}

}  // namespace

// ---- where the file lives ------------------------------------------------

namespace {

fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

fs::path default_path(std::string_view edition) {
  std::string file = edition == "standard" ? std::string("data.db") : "data-" + std::string(edition) + ".db";
  return home_dir() / ".vantorq" / file;
}

fs::path DEFAULT_PATH() { return default_path(edition()); }

Store::Store(const fs::path& path) : Store(path, Check::at_open) {}

Store::Store(const fs::path& path, Check check) : path_(path), impl_(std::make_unique<Impl>()) {
  std::lock_guard lock(mutex_);
  impl_->path = path_.string();
  auto fail = [&](const StoreError& e) -> StoreError {
    impl_->db.close();
    return StoreError("cannot open the database " + path_.string() + ": " + e.what(), e.code());
  };
  sql::Db& db = impl_->db;
  if (cannot_write(path_)) {
    // Read-only: usable for reading when the file needs no migration.
    impl_->read_only = true;
    try {
      try {
        db.open(path_.string(), false, sql::Db::Access::read_only, LOCKING);
        db.exec("PRAGMA busy_timeout = 10000");
        check_sound(db);
      } catch (const StoreError& e) {
        // A file in write-ahead-log mode cannot be read where its shared-memory
        // file cannot be made; on read-only media nothing writes it meanwhile.
        if ((e.code() & 0xff) != SQLITE_CANTOPEN && (e.code() & 0xff) != SQLITE_READONLY) throw;
        db.open(path_.string(), false, sql::Db::Access::immutable, LOCKING);
        check_sound(db);
      }
      if (!schema_current(db))
        throw StoreError(
            "the file cannot be written and was made by an older version; open it once where it can "
            "be written",
            SQLITE_READONLY);
    } catch (const StoreError& e) {
      throw fail(e);
    }
    return;
  }
  make_private_dirs(path_.parent_path());
  const bool made = make_new_store(path_);
  const bool created = made || create_private_file(path_);
  try {
    db.open(path_.string(), false, sql::Db::Access::read_write, LOCKING);
  } catch (const StoreError& e) {
    throw fail(e);
  }
  bool deferred = false;
  try {
    db.exec("PRAGMA busy_timeout = 10000");
    // Nothing is written before the file has been read through and found sound.
    deferred = check == Check::deferred && !created && may_defer_check(db);
    if (!created && !deferred) check_sound(db);
  } catch (const StoreError& e) {
    throw fail(e);
  }
  try {
    // WAL with synchronous NORMAL: every commit is atomic and consistent, and a
    // commit costs no fsync (the last commits may be lost on power failure,
    // never half-written). Only checkpoints sync; checkpointing every 4000
    // pages instead of 1000 cuts a 20,000-record merge's syncs by four, and
    // the log is cut back to 4 MB after each checkpoint.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA wal_autocheckpoint = 4000");
    db.exec("PRAGMA journal_size_limit = 4194304");
    // Listings sort the whole table by date: keep the sort in memory.
    db.exec("PRAGMA temp_store = MEMORY");
    db.exec("PRAGMA cache_size = -16000");
    if (deferred) {
      impl_->check_pending = true;
      impl_->upkeep_pending = true;
      db.set_write_gate([this] { verify(); });
    } else if (!made) {
      build_tables(db);  // a store just made has them already
    }
  } catch (const StoreError& e) {
    throw fail(e);
  }
}

void Store::verify() {
  {
    std::lock_guard lock(impl_->check_mutex);
    if (impl_->check_pending) {
      impl_->check_pending = false;
      // Read through on a connection of its own: the store stays usable for
      // reading meanwhile.
      try {
        sql::Db reader;
        reader.open(impl_->path, false, sql::Db::Access::read_only, sql::Db::Locking::engine);
        reader.exec("PRAGMA busy_timeout = 10000");
        check_sound(reader);
      } catch (const StoreError& e) {
        impl_->damage = StoreError("cannot open the database " + path_.string() + ": " + e.what(), e.code());
      }
    }
    if (impl_->damage) throw *impl_->damage;
  }
  std::lock_guard lock(mutex_);
  if (!impl_->upkeep_pending || !impl_->db.is_open()) return;
  impl_->upkeep_pending = false;
  impl_->db.set_write_gate(nullptr);
  try {
    build_tables(impl_->db);
  } catch (const StoreError&) {
    impl_->upkeep_pending = true;
    impl_->db.set_write_gate([this] { verify(); });
    throw;
  }
}

bool Store::verify_pending() const {
  std::lock_guard lock(mutex_);
  return impl_->upkeep_pending;
}

bool Store::read_only() const { return impl_->read_only; }

Store::~Store() {
  std::lock_guard lock(mutex_);
  impl_->db.close();
}

void Store::close() {
  std::lock_guard lock(mutex_);
  impl_->db.close();
}

}  // namespace vantorq
