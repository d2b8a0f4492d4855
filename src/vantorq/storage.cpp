/*
 * Keeps training sets, body readings and settings in one SQLite file and exchanges them with other
 * copies as change records. Opening creates or checks the file, then builds and upgrades the
 * tables in one transaction. Records have a stable identity and an update stamp, and deleting a
 * set or reading leaves a stamped tombstone. That lets changes() list what is newer than a given
 * stamp, and apply() accept a record only when it is newer than what is held here. Database work
 * is done under the store's mutex.
 */
#include "vantorq/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <unordered_set>

#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/sqlite_db.h"

namespace vantorq {

namespace fs = std::filesystem;
using sql::Stmt;
using sql::Transaction;

// ---- module-level -------------------------------------------------------

std::string now() { return utc_stamp(); }

// The text depends on nothing but its arguments, so two devices that log the same planned set
// arrive at one identity instead of two rows. Week 3, day 1, Bench Press, set 2 gives
// set:3:1:Bench Press:2. Changing the format would cut stored sets off from their identities.
std::string set_uid(int week, int day, std::string_view exercise, int set_no) {
  std::string s = "set:";
  s += std::to_string(week);
  s += ':';
  s += std::to_string(day);
  s += ':';
  s += exercise;
  s += ':';
  s += std::to_string(set_no);
  return s;
}

// Makes 32 hex digits without dashes from two 64-bit draws. The generator is thread_local, so
// threads share no state and each one pays for seeding once.
std::string random_uid() {
  thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  std::uint64_t hi = gen(), lo = gen();
  // Bits 12 to 15 of the upper half print as the 13th hex digit, which therefore reads 4.
  hi = (hi & ~0xF000ULL) | 0x4000ULL;                  // version 4
  // The top two bits of the lower half become 10, so the 17th hex digit is 8, 9, a or b.
  lo = (lo & ~(3ULL << 62)) | (2ULL << 62);            // RFC 4122 variant
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(hi),
                static_cast<unsigned long long>(lo));
  return buf;
}

namespace {

// An unset or empty HOME falls back to the user's passwd entry, and after that to the current
// directory.
fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

// Editions get separate files so that their records do not mix: standard uses data.db, while an
// edition called x would use data-x.db.
fs::path default_path(std::string_view edition) {
  std::string file = edition == "standard" ? std::string("data.db") : "data-" + std::string(edition) + ".db";
  return home_dir() / ".vantorq" / file;
}

fs::path DEFAULT_PATH() { return default_path(edition()); }

bool is_synced_setting(std::string_view key) {
  return std::find(SYNCED_SETTINGS.begin(), SYNCED_SETTINGS.end(), key) != SYNCED_SETTINGS.end();
}

// Fallbacks given here are what setting() returns for a key without a row. Which keys travel in
// change records is decided by is_synced_setting(), not by this table. The size is part of the
// type, so adding an entry means raising the count too.
const std::array<SettingKey, 26> SETTINGS{{
    {"name", "", false, true, "lifter's name"},
    {"units", "lb", false, true, "weight unit, lb or kg"},
    {"increment", "", true, true, "rounding increment for target weights (5 for lb, 2.5 for kg when absent)"},
    {"start", "", true, true, "programme start date YYYY-MM-DD (the next Monday when absent)"},
    {"height", "", false, true, "height, inches with lb and centimetres with kg"},
    {"bodyweight_start", "", false, true, "starting bodyweight"},
    {"bodyfat_start", "", false, true, "starting body fat in percent"},
    {"bodyfat_method", "", false, true, "the lifter's body-fat method"},
    {"age", "", false, true, "lifter's age"},
    {"sex", "", false, true, "lifter's sex"},
    {"cloud_url", VANTORQ_CLOUD_URL, false, false, "cloud server address, without trailing /"},
    {"cloud_email", "", false, false, "e-mail address of the signed-in account"},
    {"cloud_token", "", false, false, "access token of the cloud account; empty means signed out"},
    {"cloud_seq", "0", false, false, "last server change number pulled"},
    {"cloud_pushed", "", false, false, "stamp at which the last fully successful sync started"},
    {"cloud_last_sync", "", false, false, "same stamp, for display"},
    {"cloud_backup_active", "1", false, false, "whether the account's plan allows backups"},
    {"cloud_link_device", "", false, false, "device code of a pending browser sign-in"},
    {"cloud_link_code", "", false, false, "short code of the pending sign-in"},
    {"cloud_link_url", "", false, false, "page that completes the pending sign-in"},
    {"cloud_link_until", "0", false, false, "expiry of the pending sign-in, epoch seconds"},
    {"update_checked", "0", false, false, "moment of the last completed release check, epoch seconds"},
    {"update_version", "", false, false, "newest release found, without leading v"},
    {"update_url", "", false, false, "download address for this platform, or the release page"},
    {"update_page", "", false, false, "release page"},
    {"update_dismissed", "", false, false, "version for which Not now was chosen"},
}};

// The result points into the static table and stays valid for the life of the program; null means
// the key is not listed.
const SettingKey* setting_key(std::string_view key) {
  for (const auto& k : SETTINGS)
    if (k.key == key) return &k;
  return nullptr;
}

// ---- opening ------------------------------------------------------------

struct Store::Impl {
  sql::Db db;

  // Fails cleanly once the store has been closed.
  sql::Db& conn() {
    // close() leaves the Store object alive, so each use of the connection has to check that it is
    // still open.
    if (!db.is_open()) throw StoreError("the store is closed", SQLITE_MISUSE);
    return db;
  }
};

namespace {

// Reads errno, so it must be called straight after the system call that failed, before anything
// else can overwrite the value.
[[noreturn]] void fail_errno(const std::string& what, const fs::path& p) {
  throw StoreError(what + " " + p.string() + ": " + std::strerror(errno), -1);
}

// Creates every missing directory of `dir`, each accessible to its owner only.
void make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  // mkdir creates one level at a time, so the path is built up part by part: /home/u/.vantorq is
  // tried as /, /home, /home/u and then the whole. Directories that already exist keep their mode.
  fs::path cur;
  for (const auto& part : dir) {
    cur /= part;
    struct stat st {};
    if (::stat(cur.c_str(), &st) == 0) continue;
    // EEXIST is no failure here: another process may have made the directory between the stat and
    // the mkdir.
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) fail_errno("cannot create the directory", cur);
    ::chmod(cur.c_str(), 0700);
  }
}

// Creates the file readable and writable by its owner only; false when it
// already existed.
bool create_private_file(const fs::path& p) {
  // O_EXCL joins the existence test and the creation in one step, so two processes cannot both
  // think they made the file. The mode is given at creation, which leaves no moment when other
  // users could open it.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail_errno("cannot create the database", p);
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  return true;
}

// This is only the starting layout. The uid column of lifts and the updated columns of lifts,
// bodyweight, bodyfat and settings come from migrate(), so new and old files reach the final
// layout by the same route. AUTOINCREMENT keeps the id of a deleted set from being given to a
// later one.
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

// Only a set with a week and a nonzero set number has an identity that can be worked out from its
// contents; a missing day counts as 0. For the rest the caller must choose a random identity.
std::optional<std::string> derived_uid(const LogEntry& e) {
  if (e.week && e.set_no && *e.set_no != 0) return set_uid(*e.week, e.day.value_or(0), e.exercise, *e.set_no);
  return std::nullopt;
}

// Runs at each opening, inside the constructor's transaction, so a failure part way leaves the
// tables as they were. The order matters: columns first, then identities and stamps to fill them,
// and last the unique index that relies on them. On an up-to-date file no row is changed.
void migrate(sql::Db& db) {
  auto cols = column_names(db, "lifts");
  // SQLite accepts a NOT NULL column on an existing table only with a non-null default. The
  // default of 1 makes sets from before the done column count as done.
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
    if (!column_names(db, table).count("updated")) db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN updated TEXT");

  // One stamp serves the whole run, so all rows filled in here show up in the change feed as
  // changed at the same moment.
  const std::string stamp = now();

  // Sets without an identity get one; a set-form identity already taken by an
  // earlier row (possible only in old files) falls back to a random one.
  struct Pending {
    long long id;
    std::string uid;
  };
  // The work is collected first and written later, so no row is updated while a query is still
  // stepping through the same table.
  std::vector<Pending> pending;
  {
    Stmt st(db,
            "SELECT id, week, day, exercise, set_no FROM lifts WHERE uid IS NULL OR uid = '' ORDER BY id");
    while (st.step()) {
      LogEntry e;
      if (!st.is_null(1)) e.week = static_cast<int>(st.int64(1));
      if (!st.is_null(2)) e.day = static_cast<int>(st.int64(2));
      e.exercise = st.text(3);
      if (!st.is_null(4)) e.set_no = static_cast<int>(st.int64(4));
      pending.push_back({st.int64(0), derived_uid(e).value_or("")});
    }
  }
  // Once the unique index exists it rules out duplicates by itself, so the search for them over
  // the whole table is needed only before the index is first built.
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
    // Holds the identities in use, both those already in the table and those handed out in the
    // loop below, so each new one can be checked without another query.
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
      // Recorded at once so that later rows in this loop see it as used. If rows 5 and 9 both work
      // out to set:3:1:Squat:1, row 5 comes first and keeps that text, and row 9 finds it taken
      // and gets a random one.
      taken.insert(p.uid);
      Stmt up(db, "UPDATE lifts SET uid = ?, updated = ? WHERE id = ?");
      up.bind(1, p.uid).bind(2, stamp).bind(3, p.id).run();
    }
  }
  // changes() selects rows whose stamp is greater than a bound, which a NULL stamp never
  // satisfies, so rows left without one would never appear in the feed.
  for (const char* table : {"bodyweight", "bodyfat", "settings"}) {
    Stmt st(db, std::string("UPDATE ") + table + " SET updated = ? WHERE updated IS NULL OR updated = ''");
    st.bind(1, stamp).run();
  }
  // Comes last because SQLite refuses to build a unique index while duplicates remain. It also
  // gives the lookups by uid in local_stamp() and insert_lift() an index to use.
  db.exec("CREATE UNIQUE INDEX IF NOT EXISTS lifts_uid ON lifts(uid)");
}

}  // namespace

// Each step relies on the one before: private directory, private file, connection, damage check,
// connection settings, and finally tables and migration. Any StoreError after the file exists
// closes the connection and is thrown again with the path in its message.
Store::Store(const fs::path& path) : path_(path), impl_(std::make_unique<Impl>()) {
  std::lock_guard lock(mutex_);
  make_private_dirs(path_.parent_path());
  // The file is made here, before SQLite opens it, so that it has owner-only permissions from the
  // start. The result also tells whether there is old content to check.
  const bool created = create_private_file(path_);
  // A destructor does not run for an object whose constructor throws, so the connection is closed
  // here. The error code is carried over for callers that tell failures apart.
  auto fail = [&](const StoreError& e) -> StoreError {
    impl_->db.close();
    return StoreError("cannot open the database " + path_.string() + ": " + e.what(), e.code());
  };
  try {
    impl_->db.open(path_.string(), false);
  } catch (const StoreError& e) {
    throw fail(e);
  }
  sql::Db& db = impl_->db;
  try {
    // Waits up to 10000 ms for a lock held by another connection before reporting the database as
    // busy. It is set first so that it also covers the damage check.
    db.exec("PRAGMA busy_timeout = 10000");
    // Nothing is written before the file has been read through and found sound.
    if (!created) {
      Stmt st(db, "PRAGMA quick_check");
      std::string first;
      int rows = 0;
      while (st.step()) {
        if (rows++ == 0) first = st.text(0);
      }
      // For a sound file quick_check returns exactly one row reading ok; otherwise it returns rows
      // describing problems. The first of them goes into the message, with line breaks turned into
      // spaces to keep it on one line.
      if (rows != 1 || first != "ok") {
        std::replace(first.begin(), first.end(), '\n', ' ');
        throw StoreError("the file is damaged (" + first + ")", SQLITE_CORRUPT);
      }
    }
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
    // A negative size is counted in KiB rather than pages, so this allows about 16 MB of page
    // cache.
    db.exec("PRAGMA cache_size = -16000");
    Transaction tx(db);
    db.exec(SCHEMA);
    migrate(db);
    tx.commit();
  } catch (const StoreError& e) {
    throw fail(e);
  }
}

Store::~Store() {
  std::lock_guard lock(mutex_);
  impl_->db.close();
}

// The lock makes closing wait for a method that is still at work. Later calls that need the
// database get a StoreError from conn().
void Store::close() {
  std::lock_guard lock(mutex_);
  impl_->db.close();
}

// ---- settings -----------------------------------------------------------

std::optional<std::string> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT value FROM settings WHERE key = ?");
  st.bind(1, key);
  // No row and a stored empty text are different answers: nullopt here, an empty string below.
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

std::string Store::get(std::string_view key, std::string_view fallback) const {
  auto v = get(key);
  return v ? *v : std::string(fallback);
}

// The table's fallback applies only when no row exists, so a stored empty value is returned as it
// is. cloud_seq, for example, reads 0 until something is stored, and a key missing from the table
// falls back to empty text.
std::string Store::setting(std::string_view key) const {
  const SettingKey* k = setting_key(key);
  return get(key, k ? k->fallback : std::string_view{});
}

// Without a stamp, storing the value already held writes nothing, so the old stamp stays and the
// setting does not come up as a change again. With a stamp the row is written even if the value is
// equal, because the stamp itself may differ.
void Store::set(std::string_view key, std::string_view value, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  if (!stamp) {
    Stmt st(db, "SELECT value FROM settings WHERE key = ?");
    st.bind(1, key);
    if (st.step() && st.text(0) == value) return;  // unchanged: keep row and stamp
  }
  Stmt up(db,
          "INSERT INTO settings (key, value, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated = excluded.updated");
  up.bind(1, key).bind(2, value).bind(3, stamp ? *stamp : now()).run();
  tx.commit();
}

void Store::set(std::string_view key, double value, std::optional<std::string> stamp) {
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double and ignores the locale,
  // so 2.5 is stored as 2.5 and never with a decimal comma. The buffer holds any double in this
  // form.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  set(key, std::string_view(buf, static_cast<size_t>(end - buf)), std::move(stamp));
}

// ---- sets ---------------------------------------------------------------

namespace {

// read_lift() takes these columns by position, 0 to 11, so the list and that function must change
// together.
const char* const LIFT_COLUMNS = "id, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done";

LogEntry read_lift(const Stmt& st) {
  LogEntry e;
  e.id = st.int64(0);
  std::string date = st.text(1);
  auto d = parse_date(date);
  // One unreadable date stops the whole listing with an error naming the set, instead of quietly
  // leaving the set out.
  if (!d) throw StoreError("unreadable date '" + date + "' in set " + std::to_string(*e.id), SQLITE_MISMATCH);
  e.date = *d;
  e.exercise = st.text(2);
  e.weight = st.real(3);
  e.reps = static_cast<int>(st.int64(4));
  e.kind = st.text(5);
  e.note = st.text(6);
  // NULL is tested first because 0 is a real value for both week and day; a set outside the plan
  // must not turn into one of week 0.
  if (!st.is_null(7)) e.week = static_cast<int>(st.int64(7));
  if (!st.is_null(8)) e.day = static_cast<int>(st.int64(8));
  if (!st.is_null(9)) e.set_no = static_cast<int>(st.int64(9));
  e.rpe = st.opt_real(10);
  e.done = st.int64(11) != 0;
  return e;
}

// Keeps one row for each identity, so deleting the same record again only renews the kind and
// stamp. The tombstone is what lets the deletion appear in changes() and lets local_stamp() turn
// away older copies of the record.
void write_tombstone(sql::Db& db, std::string_view uid, std::string_view kind, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO tombstones (uid, kind, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(uid) DO UPDATE SET kind = excluded.kind, updated = excluded.updated");
  st.bind(1, uid).bind(2, kind).bind(3, stamp).run();
}

// Goes with writing a set or body reading, so that the feed does not report one identity as both
// present and deleted.
void clear_tombstone(sql::Db& db, std::string_view uid) {
  Stmt st(db, "DELETE FROM tombstones WHERE uid = ?");
  st.bind(1, uid).run();
}

// Writes one set under the given or derived identity (inside the caller's
// transaction): the identity's old row and tombstone go, a new row comes.
LogEntry insert_lift(sql::Db& db, const LogEntry& entry, std::optional<std::string> uid,
                     std::optional<std::string> stamp) {
  // A given identity comes first, so a merged set keeps the one it arrived with. Otherwise the set
  // is named by its place in the plan if it has one, and by a random text if not.
  std::string id;
  if (uid) id = std::move(*uid);
  else if (auto derived = derived_uid(entry)) id = std::move(*derived);
  else id = random_uid();
  {
    // The old row is removed rather than updated, so a set logged again gets a new row id. Callers
    // must go on with the id in the returned entry; the id passed in is not used.
    Stmt del(db, "DELETE FROM lifts WHERE uid = ?");
    del.bind(1, id).run();
  }
  clear_tombstone(db, id);
  Stmt ins(db,
           "INSERT INTO lifts (date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done, uid, updated) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, iso_date(entry.date))
      .bind(2, entry.exercise)
      .bind(3, entry.weight)
      .bind(4, entry.reps)
      .bind(5, entry.kind)
      .bind(6, entry.note)
      .bind(7, entry.week)
      .bind(8, entry.day)
      .bind(9, entry.set_no)
      .bind(10, entry.rpe)
      .bind(11, entry.done ? 1 : 0)
      .bind(12, id)
      .bind(13, stamp ? *stamp : now())
      .run();
  LogEntry out = entry;
  out.id = db.last_insert_rowid();
  return out;
}

}  // namespace

// Adding a set with the week, day, exercise and number of a stored one replaces it, because both
// have the same identity. A set without a week or set number gets a random identity, so adding it
// twice stores two rows.
LogEntry Store::add_lift(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  LogEntry out = insert_lift(db, entry, std::nullopt, std::nullopt);
  tx.commit();
  return out;
}

void Store::delete_lift(long long id) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  // The identity has to be read before the row goes, since the tombstone is written under it. An
  // unknown id returns early with nothing changed.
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
  std::vector<LogEntry> out;
  {
    Stmt count(db, "SELECT count(*) FROM lifts");
    if (count.step()) out.reserve(static_cast<size_t>(count.int64(0)));
  }
  // Dates are stored as YYYY-MM-DD, so sorting them as text is sorting by time; the id puts sets
  // of one day in the order they were stored.
  Stmt st(db, std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts ORDER BY date, id");
  while (st.step()) out.push_back(read_lift(st));
  return out;
}

std::vector<LogEntry> Store::workout(int week, int day) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(),
          std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts WHERE week = ? AND day = ? ORDER BY date, id");
  st.bind(1, week).bind(2, day);
  std::vector<LogEntry> out;
  while (st.step()) out.push_back(read_lift(st));
  return out;
}

// Replaces the whole workout in one transaction: note the old identities, delete the rows, insert
// the entries, then leave tombstones for identities that did not return. If sets 1, 2 and 3 of a
// lift were stored and only 1 and 2 are passed, set 3 alone gets a tombstone. An empty list
// removes the workout.
std::vector<LogEntry> Store::save_workout(int week, int day, const std::vector<LogEntry>& entries) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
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
  for (const LogEntry& entry : entries) {
    LogEntry e = entry;
    // The arguments win over the entry's own week and day, so every row written belongs to the
    // workout that was just cleared.
    e.week = week;
    e.day = day;
    // Only derived identities can be matched with old ones. An entry without a set number is
    // stored under a fresh random identity, so its previous one is treated as deleted below.
    if (auto uid = derived_uid(e)) kept.insert(*uid);
    saved.push_back(insert_lift(db, e, std::nullopt, std::nullopt));
  }
  for (const std::string& uid : old_uids)
    if (!uid.empty() && !kept.count(uid)) write_tombstone(db, uid, "lift", now());
  tx.commit();
  return saved;
}

// ---- body records -------------------------------------------------------

void Store::set_bodyweight(const BodyWeight& bw, std::optional<std::string> stamp) {
  // The week is the primary key, so there is one reading for each week and a second call
  // overwrites the first.
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  Stmt st(db,
          "INSERT INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?) ON CONFLICT(week) DO UPDATE "
          "SET date = excluded.date, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, bw.week).bind(2, iso_date(bw.date)).bind(3, bw.weight).bind(4, stamp ? *stamp : now()).run();
  // In the change feed the reading of week 7 is called bw:7, so that is the name its tombstone
  // would have.
  clear_tombstone(db, "bw:" + std::to_string(bw.week));
  tx.commit();
}

void Store::delete_bodyweight(int week) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  Stmt st(db, "DELETE FROM bodyweight WHERE week = ?");
  st.bind(1, week).run();
  // Checked right after the DELETE, because changes() counts the rows of the latest write.
  // Deleting a week that has no reading leaves no tombstone and so sends nothing.
  if (db.changes() > 0) write_tombstone(db, "bw:" + std::to_string(week), "bodyweight", now());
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
    if (!d) throw StoreError("unreadable date '" + st.text(1) + "' in the bodyweight of week " +
                                 std::to_string(bw.week), SQLITE_MISMATCH);
    bw.date = *d;
    bw.weight = st.real(2);
    out.push_back(bw);
  }
  return out;
}

// Works like set_bodyweight() with the month as key and bf: as prefix. The weight is optional in
// the reading and in the table.
void Store::set_bodyfat(const BodyFat& bf, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  Stmt st(db,
          "INSERT INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(month) DO UPDATE SET date = excluded.date, percent = excluded.percent, "
          "method = excluded.method, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, bf.month)
      .bind(2, iso_date(bf.date))
      .bind(3, bf.percent)
      .bind(4, bf.method)
      .bind(5, bf.weight)
      .bind(6, stamp ? *stamp : now())
      .run();
  clear_tombstone(db, "bf:" + std::to_string(bf.month));
  tx.commit();
}

void Store::delete_bodyfat(int month) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  Stmt st(db, "DELETE FROM bodyfat WHERE month = ?");
  st.bind(1, month).run();
  if (db.changes() > 0) write_tombstone(db, "bf:" + std::to_string(month), "bodyfat", now());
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
    if (!d) throw StoreError("unreadable date '" + st.text(1) + "' in the body-fat reading of month " +
                                 std::to_string(bf.month), SQLITE_MISMATCH);
    bf.date = *d;
    bf.percent = st.real(2);
    bf.method = st.text(3);
    bf.weight = st.opt_real(4);
    out.push_back(bf);
  }
  return out;
}

// ---- change feed --------------------------------------------------------

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Builds the one record shape used for all kinds, which apply() reads back. The data member is
// null for a deletion.
ChangeRecord make_record(std::string uid, std::string kind, std::string updated, bool deleted, ojson data) {
  ChangeRecord r = ojson::object();
  r["uid"] = std::move(uid);
  r["kind"] = std::move(kind);
  r["updated"] = std::move(updated);
  r["deleted"] = deleted;
  r["data"] = std::move(data);
  return r;
}

// A null keeps a value that is not set apart from a real 0; opt_int() and opt_num() read it back
// as absent.
ojson opt_int_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.int64(col)); }
ojson opt_real_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.real(col)); }

// The whole number after a "bw:"/"bf:" prefix.
std::optional<int> identity_number(std::string_view uid) {
  // bw:12 gives 12, while a bare bw: gives nothing. A number beyond 32 bits is refused rather than
  // cut down to another week or month.
  if (uid.size() <= 3) return std::nullopt;
  auto n = parse_int(uid.substr(3));
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

// Finds the newest stamp held for an identity, whether from its tombstone or its live row. With
// neither, the result is empty text, which sorts before any other, so a record not seen before is
// accepted. Stamps are compared as text, so their format must sort in time order.
std::string local_stamp(sql::Db& db, std::string_view uid, std::string_view kind) {
  std::string best;
  {
    Stmt st(db, "SELECT updated FROM tombstones WHERE uid = ?");
    st.bind(1, uid);
    if (st.step()) best = st.text(0);
  }
  auto take = [&](Stmt& st) {
    if (st.step()) best = std::max(best, st.text(0));
  };
  if (kind == "lift") {
    Stmt st(db, "SELECT updated FROM lifts WHERE uid = ?");
    st.bind(1, uid);
    take(st);
  } else if (kind == "bodyweight" || kind == "bodyfat") {
    auto n = identity_number(uid);
    // apply() checks the number before it gets here, so this error can reach only callers of
    // _local_updated().
    if (!n) throw std::invalid_argument("identity '" + std::string(uid) + "' does not end in a whole number");
    Stmt st(db, kind == "bodyweight" ? "SELECT updated FROM bodyweight WHERE week = ?"
                                     : "SELECT updated FROM bodyfat WHERE month = ?");
    st.bind(1, *n);
    take(st);
  } else {
    Stmt st(db, "SELECT updated FROM settings WHERE key = ?");
    // The prefix setting: is eight characters long, so setting:units looks up the key units.
    st.bind(1, uid.size() > 8 ? uid.substr(8) : std::string_view{});
    take(st);
  }
  return best;
}

// ---- reading one incoming record ----

struct BadMember {
  // Thrown by the readers below for a malformed record and turned into a MergeError by apply(),
  // which adds the record's position. The second text completes the sentence member "x" is ..., so
  // it must fit that wording.
  std::string member;
  std::string why;
};

// A null pointer means the member is absent; a member that holds JSON null gives a valid pointer,
// so callers test the two cases separately.
const json* member(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// The prefix goes only into the error text, so that it names data.week rather than just week.
const json& required(const json& obj, const char* name, const std::string& prefix) {
  const json* v = member(obj, name);
  if (!v) throw BadMember{prefix + name, "missing"};
  return *v;
}

std::string req_text(const json& obj, const char* name, const std::string& prefix = {}) {
  const json& v = required(obj, name, prefix);
  if (!v.is_string()) throw BadMember{prefix + name, "not a string"};
  return v.get<std::string>();
}

std::optional<int> as_int(const json& v) {
  double d;
  // Tested first because the library's is_number_integer() is also true for unsigned values, and a
  // very large one read as int64 would come out negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
    return static_cast<int>(i);
  }
  if (!v.is_number_float()) return std::nullopt;
  d = v.get<double>();
  // A fraction-free float is accepted: 5.0 gives 5 and 5.5 gives nothing. The range test comes
  // before the casts, which are undefined for values that do not fit, and its negated form also
  // turns away NaN.
  if (!(d >= INT32_MIN && d <= INT32_MAX) || d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
  return static_cast<int>(d);
}

int req_int(const json& obj, const char* name) {
  auto n = as_int(required(obj, name, "data."));
  if (!n) throw BadMember{std::string("data.") + name, "not a whole number"};
  return *n;
}

double req_num(const json& obj, const char* name) {
  const json& v = required(obj, name, "data.");
  if (!v.is_number()) throw BadMember{std::string("data.") + name, "not a number"};
  return v.get<double>();
}

// Missing and null mean the same, not set, but a value of the wrong type is an error and is not
// silently dropped.
std::optional<int> opt_int(const json& obj, const char* name) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return std::nullopt;
  auto n = as_int(*v);
  if (!n) throw BadMember{std::string("data.") + name, "not a whole number or null"};
  return n;
}

std::optional<double> opt_num(const json& obj, const char* name) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) throw BadMember{std::string("data.") + name, "not a number or null"};
  return v->get<double>();
}

std::string opt_text(const json& obj, const char* name, std::string fallback) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return fallback;
  if (!v->is_string()) throw BadMember{std::string("data.") + name, "not a string"};
  return v->get<std::string>();
}

Date req_date(const json& obj) {
  std::string text = req_text(obj, "date", "data.");
  auto d = parse_date(text);
  // The length test holds the text to ten characters, whatever else parse_date() may accept.
  if (!d || text.size() != 10) throw BadMember{"data.date", "not a YYYY-MM-DD date"};
  return *d;
}

// Numbers are accepted as well as booleans, with 0 as false. A null is false too, whereas a
// missing member never gets here and leaves the entry's default in place.
bool flag(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_null()) return false;
  throw BadMember{"data.done", "not true or false"};
}

// Settings are stored as text, so other JSON values keep their JSON spelling: the number 5 becomes
// 5 and true becomes true. The replace handler stops dump() from throwing on invalid UTF-8.
std::string setting_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One merge step, already checked against the local stamp, inside the
// record's transaction. Throws BadMember before anything is written.
void merge_one(sql::Db& db, const json& rec, const std::string& uid, const std::string& kind,
               const std::string& updated, std::optional<int> number) {
  bool deleted = false;
  if (const json* d = member(rec, "deleted"); d && !d->is_null()) {
    if (!d->is_boolean()) throw BadMember{"deleted", "not true or false"};
    deleted = d->get<bool>();
  }
  // Stands in for a missing or null data member, so that a deletion needs no data and any other
  // record fails with the name of the first required member it lacks.
  static const json empty = json::object();
  const json* data = &empty;
  if (const json* d = member(rec, "data"); d && !d->is_null()) {
    if (!d->is_object()) throw BadMember{"data", "not an object"};
    data = d;
  }

  if (deleted) {
    if (kind == "lift") {
      Stmt st(db, "DELETE FROM lifts WHERE uid = ?");
      st.bind(1, uid).run();
    } else if (kind == "bodyweight" || kind == "bodyfat") {
      Stmt st(db, kind == "bodyweight" ? "DELETE FROM bodyweight WHERE week = ?" : "DELETE FROM bodyfat WHERE month = ?");
      // apply() fills in the number for both body kinds before calling, so it has a value here.
      st.bind(1, *number).run();
    }
    // The tombstone takes the stamp of the incoming record, not the present time, so the deletion
    // keeps its place in the order of changes made on other devices.
    write_tombstone(db, uid, kind, updated);
    return;
  }

  const json& d = *data;
  if (kind == "lift") {
    // The whole entry is read and checked before insert_lift() is called, so a bad member leaves
    // the stored set untouched. The sender's identity and stamp are passed on, which lets the same
    // record be recognised as already applied next time.
    LogEntry e;
    e.date = req_date(d);
    e.exercise = req_text(d, "exercise", "data.");
    e.weight = req_num(d, "weight");
    e.reps = req_int(d, "reps");
    e.kind = opt_text(d, "kind", "training");
    e.note = opt_text(d, "note", "");
    e.week = opt_int(d, "week");
    e.day = opt_int(d, "day");
    e.set_no = opt_int(d, "set_no");
    e.rpe = opt_num(d, "rpe");
    if (const json* v = member(d, "done")) e.done = flag(*v);
    insert_lift(db, e, uid, updated);
  } else if (kind == "bodyweight") {
    int week = req_int(d, "week");
    Date date = req_date(d);
    double weight = req_num(d, "weight");
    Stmt st(db,
            "INSERT INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?) ON CONFLICT(week) DO UPDATE "
            "SET date = excluded.date, weight = excluded.weight, updated = excluded.updated");
    st.bind(1, week).bind(2, iso_date(date)).bind(3, weight).bind(4, updated).run();
    clear_tombstone(db, uid);
  } else if (kind == "bodyfat") {
    int month = req_int(d, "month");
    Date date = req_date(d);
    double percent = req_num(d, "percent");
    std::string method = req_text(d, "method", "data.");
    std::optional<double> weight = opt_num(d, "weight");
    Stmt st(db,
            "INSERT INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(month) DO UPDATE SET date = excluded.date, percent = excluded.percent, "
            "method = excluded.method, weight = excluded.weight, updated = excluded.updated");
    st.bind(1, month).bind(2, iso_date(date)).bind(3, percent).bind(4, method).bind(5, weight).bind(6, updated).run();
    clear_tombstone(db, uid);
  } else if (kind == "setting") {
    std::string key = req_text(d, "key", "data.");
    std::string value = setting_text(required(d, "value", "data."));
    // A setting that is not on the synced list is passed over without an error, after its members
    // have been checked; apply() still counts it.
    if (!is_synced_setting(key)) return;
    Stmt st(db,
            "INSERT INTO settings (key, value, updated) VALUES (?, ?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated = excluded.updated");
    st.bind(1, key).bind(2, value).bind(3, updated).run();
  }
  // Any other kind: nothing to write.
}

// ---- writing JSON in the export form ----

void write_string(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  auto u16 = [&](unsigned cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
  };
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7f) u16(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; a malformed byte becomes U+FFFD.
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Bytes from F5 up also pass the test for a three-byte lead above, but cannot start a UTF-8
    // sequence, so the length is reset.
    if (c >= 0xF5) len = 0;
    // The lead byte keeps its low 3, 4 or 5 bits and each following byte adds six. For C3 A9 that
    // is 3, then 3 * 64 + 0x29 = 0xE9.
    unsigned cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses sequences longer than the character needs, surrogates coded as characters, and
    // values above 10FFFF, none of which are valid UTF-8.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      u16(0xFFFD);
      // Only one byte is skipped, so a good character after a broken sequence survives: E2 82 41
      // gives two replacement characters and then A.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u16(0xD800 + (cp >> 10));
      u16(0xDC00 + (cp & 0x3FF));
    } else {
      u16(cp);
    }
    i += static_cast<size_t>(len);
  }
  out += '"';
}

// Sorts the members at every level and uses fixed separators, so equal data gives equal text in
// whatever order members were added. The sorted list holds pointers into v, which is not changed
// meanwhile.
void write_json(std::string& out, const ojson& v) {
  if (v.is_object()) {
    std::vector<std::pair<const std::string*, const ojson*>> items;
    for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    out += '{';
    for (size_t k = 0; k < items.size(); ++k) {
      if (k) out += ", ";
      write_string(out, *items[k].first);
      out += ": ";
      write_json(out, *items[k].second);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (size_t k = 0; k < v.size(); ++k) {
      if (k) out += ", ";
      write_json(out, v[k]);
    }
    out += ']';
  } else if (v.is_string()) {
    write_string(out, v.get_ref<const std::string&>());
  } else {
    out += v.dump();
  }
}

}  // namespace

std::vector<ChangeRecord> Store::changes(std::optional<std::string> since) const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  // The bound is exclusive, so a row stamped exactly at since is not listed. Without since the
  // bound is empty text, which sorts before every other stamp, so all stamped rows are listed.
  const std::string bound = since.value_or("");
  std::vector<ChangeRecord> out;
  {
    Stmt st(db,
            "SELECT uid, updated, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done "
            "FROM lifts WHERE updated > ? ORDER BY id");
    st.bind(1, bound);
    while (st.step()) {
      ojson d = ojson::object();
      d["date"] = st.text(2);
      d["exercise"] = st.text(3);
      d["weight"] = st.real(4);
      d["reps"] = st.int64(5);
      d["kind"] = st.text(6);
      d["note"] = st.text(7);
      d["week"] = opt_int_json(st, 8);
      d["day"] = opt_int_json(st, 9);
      d["set_no"] = opt_int_json(st, 10);
      d["rpe"] = opt_real_json(st, 11);
      d["done"] = st.int64(12) != 0;
      out.push_back(make_record(st.text(0), "lift", st.text(1), false, std::move(d)));
    }
  }
  {
    Stmt st(db, "SELECT week, date, weight, updated FROM bodyweight WHERE updated > ? ORDER BY week");
    st.bind(1, bound);
    while (st.step()) {
      ojson d = ojson::object();
      d["week"] = st.int64(0);
      d["date"] = st.text(1);
      d["weight"] = st.real(2);
      out.push_back(make_record("bw:" + std::to_string(st.int64(0)), "bodyweight", st.text(3), false, std::move(d)));
    }
  }
  {
    Stmt st(db,
            "SELECT month, date, percent, method, weight, updated FROM bodyfat WHERE updated > ? ORDER BY month");
    st.bind(1, bound);
    while (st.step()) {
      ojson d = ojson::object();
      d["month"] = st.int64(0);
      d["date"] = st.text(1);
      d["percent"] = st.real(2);
      d["method"] = st.text(3);
      d["weight"] = opt_real_json(st, 4);
      out.push_back(make_record("bf:" + std::to_string(st.int64(0)), "bodyfat", st.text(5), false, std::move(d)));
    }
  }
  {
    Stmt st(db, "SELECT key, value, updated FROM settings WHERE updated > ? ORDER BY key");
    st.bind(1, bound);
    while (st.step()) {
      std::string key = st.text(0);
      // set() stamps every key, local ones included, so the stamp alone does not keep them out of
      // the feed and this test is needed.
      if (!is_synced_setting(key)) continue;
      ojson d = ojson::object();
      d["key"] = key;
      d["value"] = st.text(1);
      out.push_back(make_record("setting:" + key, "setting", st.text(2), false, std::move(d)));
    }
  }
  {
    Stmt st(db, "SELECT uid, kind, updated FROM tombstones WHERE updated > ?");
    st.bind(1, bound);
    while (st.step()) out.push_back(make_record(st.text(0), st.text(1), st.text(2), true, nullptr));
  }
  return out;
}

std::string Store::_local_updated(std::string_view uid, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return local_stamp(impl_->conn(), uid, kind);
}

// Each record has its own transaction. If the third of five is malformed, the first two stay
// merged, the rest are not tried, and the MergeError carries the index, the member and the count
// merged so far. Records that are not newer than the local side are skipped and not counted.
int Store::apply(const nlohmann::json& records) {
  if (!records.is_array()) throw MergeError("change records must be a JSON array", 0, "", 0);
  int count = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const json& rec = records[i];
    // The message counts records from 1, while the index inside the MergeError counts from 0.
    const std::string where = "change record " + std::to_string(i + 1);
    try {
      if (!rec.is_object()) throw BadMember{"", "not an object"};
      std::string uid = req_text(rec, "uid");
      std::string kind = req_text(rec, "kind");
      std::string updated = req_text(rec, "updated");
      std::optional<int> number;
      if (kind == "bodyweight" || kind == "bodyfat") {
        number = identity_number(uid);
        if (!number) throw BadMember{"uid", "does not end in a whole number"};
      }
      // The comparison and the write form one transaction, under the lock.
      std::lock_guard lock(mutex_);
      sql::Db& db = impl_->conn();
      Transaction tx(db);
      if (updated > local_stamp(db, uid, kind)) {  // else the local side is as new or newer
        merge_one(db, rec, uid, kind, updated, number);
        ++count;
      }
      tx.commit();
    } catch (const BadMember& b) {
      std::string msg = where + ": ";
      msg += b.member.empty() ? b.why : "member \"" + b.member + "\" is " + b.why;
      throw MergeError(msg, i, b.member, count);
    }
  }
  return count;
}

// Converting to plain JSON loses the order of members, which does not matter because merging looks
// them up by name.
int Store::apply(const nlohmann::ordered_json& records) { return apply(nlohmann::json(records)); }

int Store::apply(const std::vector<ChangeRecord>& records) { return apply(nlohmann::json(ojson(records))); }

// Writes all the records that changes() gives without a bound, tombstones included, as one JSON
// array. The lock is released before the text is built, since the records are copies by then. Once
// parsed, the array has the form apply() takes.
std::string Store::dump() const {
  std::vector<ChangeRecord> all = changes();
  std::string out = "[";
  for (size_t k = 0; k < all.size(); ++k) {
    if (k) out += ", ";
    write_json(out, all[k]);
  }
  out += ']';
  return out;
}

}  // namespace vantorq
