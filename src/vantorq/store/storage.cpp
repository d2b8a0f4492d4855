// The store's file and tables: opening and migrating the file, settings,
// logged sets and body records.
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

std::optional<std::string> derived_uid(const LogEntry& e) {
  if (e.week && e.set_no && *e.set_no != 0) return set_uid(*e.week, e.day.value_or(0), e.exercise, *e.set_no);
  return std::nullopt;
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
      pending.push_back({st.int64(0), derived_uid(e).value_or("")});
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

// Whether the migration would change nothing: every column, stamp, identity
// and the index are there.
bool schema_current(sql::Db& db) {
  auto lifts = column_names(db, "lifts");
  for (const char* c :
       {"date", "exercise", "weight", "reps", "kind", "note", "week", "day", "set_no", "rpe", "done", "uid", "updated"})
    if (!lifts.count(c)) return false;
  for (const char* table : {"bodyweight", "bodyfat", "settings"})
    if (!column_names(db, table).count("updated")) return false;
  if (column_names(db, "tombstones").empty()) return false;
  Stmt idx(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'lifts_uid'");
  if (!idx.step()) return false;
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

Store::Store(const fs::path& path) : path_(path), impl_(std::make_unique<Impl>()) {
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
  try {
    db.exec("PRAGMA busy_timeout = 10000");
    // Nothing is written before the file has been read through and found sound.
    if (!created) check_sound(db);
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
    if (!made) build_tables(db);  // a store just made has them already
  } catch (const StoreError& e) {
    throw fail(e);
  }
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

// ---- settings -----------------------------------------------------------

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

std::string Store::setting(std::string_view key) const {
  const SettingKey* k = setting_key(key);
  return get(key, k ? k->fallback : std::string_view{});
}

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
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  set(key, std::string_view(buf, static_cast<size_t>(end - buf)), std::move(stamp));
}

// ---- sets ---------------------------------------------------------------

namespace {

const char* const LIFT_COLUMNS = "id, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done";

// Reads the row into `e` (a fresh entry), its texts where SQLite holds them:
// a short text (an exercise name, a kind, an empty note) then costs no
// allocation of its own.
void read_lift(const Stmt& st, LogEntry& e) {
  e.id = st.int64(0);
  const std::string_view date = st.view(1);
  auto d = parse_date(date);
  if (!d)
    throw StoreError("unreadable date '" + std::string(date) + "' in set " + std::to_string(*e.id), SQLITE_MISMATCH);
  e.date = *d;
  e.exercise = st.view(2);
  e.weight = st.real(3);
  e.reps = static_cast<int>(st.int64(4));
  e.kind = st.view(5);
  e.note = st.view(6);
  if (!st.is_null(7)) e.week = static_cast<int>(st.int64(7));
  if (!st.is_null(8)) e.day = static_cast<int>(st.int64(8));
  if (!st.is_null(9)) e.set_no = static_cast<int>(st.int64(9));
  e.rpe = st.opt_real(10);
  e.done = st.int64(11) != 0;
}

}  // namespace

namespace store_detail {

void write_tombstone(sql::Db& db, std::string_view uid, std::string_view kind, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO tombstones (uid, kind, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(uid) DO UPDATE SET kind = excluded.kind, updated = excluded.updated");
  st.bind(1, uid).bind(2, kind).bind(3, stamp).run();
}

void clear_tombstone(sql::Db& db, std::string_view uid) {
  Stmt st(db, "DELETE FROM tombstones WHERE uid = ?");
  st.bind(1, uid).run();
}

std::string lift_insert_sql(std::string_view verb, std::size_t rows) {
  const std::string_view columns = LIFT_INSERT_COLUMNS;
  const std::string_view row = columns.substr(columns.find("VALUES ") + 7);
  std::string sql;
  sql.reserve(verb.size() + 8 + columns.size() + rows * (row.size() + 2));
  sql.append(verb).append(" lifts ").append(columns);
  for (std::size_t i = 1; i < rows; ++i) sql.append(", ").append(row);
  return sql;
}

void bind_lift(sql::Stmt& st, int first, const LogEntry& entry, const std::string& date, const std::string& uid,
               const std::string& stamp) {
  const int i = first - 1;
  st.bind_static(i + 1, date)
      .bind_static(i + 2, entry.exercise)
      .bind(i + 3, entry.weight)
      .bind(i + 4, entry.reps)
      .bind_static(i + 5, entry.kind)
      .bind_static(i + 6, entry.note)
      .bind(i + 7, entry.week)
      .bind(i + 8, entry.day)
      .bind(i + 9, entry.set_no)
      .bind(i + 10, entry.rpe)
      .bind(i + 11, entry.done ? 1 : 0)
      .bind_static(i + 12, uid)
      .bind_static(i + 13, stamp);
}

void run_lift_insert(sql::Stmt& st, const LogEntry& entry, const std::string& uid, const std::string& stamp) {
  const std::string date = iso_date(entry.date);
  bind_lift(st, 1, entry, date, uid, stamp);
  st.run();
}

void write_setting(sql::Db& db, std::string_view key, std::string_view value, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO settings (key, value, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated = excluded.updated");
  st.bind(1, key).bind(2, value).bind(3, stamp).run();
}

void write_bodyweight(sql::Db& db, int week, const std::string& date, double weight, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?) ON CONFLICT(week) DO UPDATE "
          "SET date = excluded.date, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, week).bind(2, date).bind(3, weight).bind(4, stamp).run();
}

void write_bodyfat(sql::Db& db, int month, const std::string& date, double percent, const std::string& method,
                   std::optional<double> weight, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(month) DO UPDATE SET date = excluded.date, percent = excluded.percent, "
          "method = excluded.method, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, month).bind(2, date).bind(3, percent).bind(4, method).bind(5, weight).bind(6, stamp).run();
}

bool delete_body_row(sql::Db& db, std::string_view uid) {
  const std::string_view kind = body_kind_of(uid);
  const std::optional<int> number = body_number_of(uid);
  if (!number) return false;
  Stmt st(db, kind == "bodyweight" ? "DELETE FROM bodyweight WHERE week = ?" : "DELETE FROM bodyfat WHERE month = ?");
  st.bind(1, *number).run();
  return db.changes() > 0;
}

LogEntry insert_lift(sql::Db& db, const LogEntry& entry, std::optional<std::string> uid,
                     std::optional<std::string> stamp) {
  std::string id;
  if (uid) id = std::move(*uid);
  else if (auto derived = derived_uid(entry)) id = std::move(*derived);
  else id = random_uid();
  const std::string date = iso_date(entry.date);
  check_entry(entry, date, id);
  {
    Stmt del(db, "DELETE FROM lifts WHERE uid = ?");
    del.bind(1, id).run();
  }
  clear_tombstone(db, id);
  Stmt ins(db, std::string("INSERT INTO lifts ") + LIFT_INSERT_COLUMNS);
  run_lift_insert(ins, entry, id, stamp ? *stamp : now());
  LogEntry out = entry;
  out.id = db.last_insert_rowid();
  return out;
}

}  // namespace store_detail

using namespace store_detail;

LogEntry Store::add_lift(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  LogEntry out;
  try {
    out = insert_lift(db, entry, std::nullopt, std::nullopt);
  } catch (const RecordError& e) {
    refuse("cannot save the set (" + set_label(entry) + ")", e, 0);
  }
  tx.commit();
  return out;
}

void Store::delete_lift(long long id) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  std::optional<std::string> uid;
  {
    Stmt st(db, "SELECT uid FROM lifts WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return;
    uid = st.opt_text(0);
  }
  Stmt del(db, "DELETE FROM lifts WHERE id = ?");
  del.bind(1, id).run();
  if (uid && !uid->empty()) write_tombstone(db, *uid, "lift", now());
  tx.commit();
}

std::vector<LogEntry> Store::lifts() const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  // Rows come in row-id order, which spares the engine sorting whole rows; a
  // stable sort by date then gives the order by date, then by row id. Sets
  // are mostly written in date order, so the sort usually finds nothing to do.
  std::vector<LogEntry> rows;
  {
    Stmt count(db, "SELECT count(*) FROM lifts");
    if (count.step()) rows.reserve(static_cast<size_t>(count.int64(0)));
  }
  // (day number, position) pairs: sorting them stays within one small array.
  std::vector<std::pair<int, std::uint32_t>> keys;
  keys.reserve(rows.capacity());
  bool in_order = true;
  Stmt st(db, std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts ORDER BY id");
  while (st.step()) {
    read_lift(st, rows.emplace_back());
    const int day = std::chrono::sys_days(rows.back().date).time_since_epoch().count();
    if (!keys.empty() && day < keys.back().first) in_order = false;
    keys.emplace_back(day, static_cast<std::uint32_t>(keys.size()));
  }
  if (in_order) return rows;
  std::sort(keys.begin(), keys.end());  // the position breaks ties: stable
  // Puts every row in its place by following the permutation's cycles: no
  // second list of rows (fresh pages of memory cost more than the moves).
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    if (keys[i].second == i) continue;
    LogEntry held = std::move(rows[i]);
    std::uint32_t at = i;
    while (keys[at].second != i) {
      const std::uint32_t from = keys[at].second;
      rows[at] = std::move(rows[from]);
      keys[at].second = at;
      at = from;
    }
    rows[at] = std::move(held);
    keys[at].second = at;
  }
  return rows;
}

std::array<long long, 2> Store::data_version() const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Stmt st(db, "PRAGMA data_version");
  st.step();
  return {st.int64(0), static_cast<long long>(sqlite3_total_changes64(db.handle()))};
}

std::vector<LogEntry> Store::workout(int week, int day) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(),
          std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts WHERE week = ? AND day = ? ORDER BY date, id");
  st.bind(1, week).bind(2, day);
  std::vector<LogEntry> out;
  while (st.step()) read_lift(st, out.emplace_back());
  return out;
}

std::vector<LogEntry> Store::save_workout(int week, int day, const std::vector<LogEntry>& entries) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  std::vector<std::string> old_uids;
  {
    Stmt st(db, "SELECT uid FROM lifts WHERE week = ? AND day = ? ORDER BY id");
    st.bind(1, week).bind(2, day);
    while (st.step()) old_uids.push_back(st.text(0));
  }
  {
    Stmt del(db, "DELETE FROM lifts WHERE week = ? AND day = ?");
    del.bind(1, week).bind(2, day).run();
  }
  std::vector<LogEntry> saved;
  saved.reserve(entries.size());
  std::unordered_set<std::string> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    LogEntry e = entries[i];
    e.week = week;
    e.day = day;
    if (auto uid = derived_uid(e)) kept.insert(*uid);
    try {
      saved.push_back(insert_lift(db, e, std::nullopt, std::nullopt));
    } catch (const RecordError& err) {
      refuse("cannot save set " + std::to_string(i + 1) + " of " + std::to_string(entries.size()) + " (" +
                 set_label(e) + ")",
             err, i, "nothing of the session was saved");
    }
  }
  for (const std::string& uid : old_uids)
    if (!uid.empty() && !kept.count(uid)) write_tombstone(db, uid, "lift", now());
  tx.commit();
  return saved;
}

// ---- body records -------------------------------------------------------

void Store::set_bodyweight(const BodyWeight& bw, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  const std::string date = iso_date(bw.date);
  try {
    check_bodyweight(bw.week, date, bw.weight);
    if (stamp) check_stamp(*stamp);
  } catch (const RecordError& e) {
    refuse("cannot save the bodyweight of week " + std::to_string(bw.week), e, 0);
  }
  Transaction tx(db);
  write_bodyweight(db, bw.week, date, bw.weight, stamp ? *stamp : now());
  clear_tombstone(db, bodyweight_uid(bw.week));
  tx.commit();
}

void Store::delete_bodyweight(int week) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  const std::string uid = bodyweight_uid(week);
  if (delete_body_row(db, uid)) write_tombstone(db, uid, "bodyweight", now());
  tx.commit();
}

std::vector<BodyWeight> Store::bodyweights() const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT week, date, weight FROM bodyweight ORDER BY week");
  std::vector<BodyWeight> out;
  while (st.step()) {
    BodyWeight bw;
    bw.week = static_cast<int>(st.int64(0));
    auto d = parse_date(st.text(1));
    if (!d)
      throw StoreError("unreadable date '" + st.text(1) + "' in the bodyweight of week " + std::to_string(bw.week),
                       SQLITE_MISMATCH);
    bw.date = *d;
    bw.weight = st.real(2);
    out.push_back(bw);
  }
  return out;
}

void Store::set_bodyfat(const BodyFat& bf, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  const std::string date = iso_date(bf.date);
  try {
    check_bodyfat(bf.month, date, bf.percent, bf.method, bf.weight);
    if (stamp) check_stamp(*stamp);
  } catch (const RecordError& e) {
    refuse("cannot save the body-fat reading of month " + std::to_string(bf.month), e, 0);
  }
  Transaction tx(db);
  write_bodyfat(db, bf.month, date, bf.percent, bf.method, bf.weight, stamp ? *stamp : now());
  clear_tombstone(db, bodyfat_uid(bf.month));
  tx.commit();
}

void Store::delete_bodyfat(int month) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  const std::string uid = bodyfat_uid(month);
  if (delete_body_row(db, uid)) write_tombstone(db, uid, "bodyfat", now());
  tx.commit();
}

std::vector<BodyFat> Store::bodyfats() const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT month, date, percent, method, weight FROM bodyfat ORDER BY month");
  std::vector<BodyFat> out;
  while (st.step()) {
    BodyFat bf;
    bf.month = static_cast<int>(st.int64(0));
    auto d = parse_date(st.text(1));
    if (!d)
      throw StoreError(
          "unreadable date '" + st.text(1) + "' in the body-fat reading of month " + std::to_string(bf.month),
          SQLITE_MISMATCH);
    bf.date = *d;
    bf.percent = st.real(2);
    bf.method = st.text(3);
    bf.weight = st.opt_real(4);
    out.push_back(bf);
  }
  return out;
}

}  // namespace vantorq
