#pragma once
// Pieces of the store shared by its source files (the tables and the change
// feed); not part of the store's interface.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"

namespace vantorq {

struct Store::Impl {
  sql::Db db;
  std::string path;
  bool read_only = false;
  // A file opened with Store::Check::deferred: its read-through check (under
  // check_mutex) and the opening's upkeep (under the store's lock) still to run.
  std::mutex check_mutex;
  bool check_pending = false;
  std::optional<StoreError> damage;
  bool upkeep_pending = false;

  // Fails cleanly once the store has been closed.
  sql::Db& conn() {
    if (!db.is_open()) throw StoreError("the store is closed", SQLITE_MISUSE);
    return db;
  }
  // conn() for an operation that writes: fails clearly on a read-only store.
  sql::Db& writable() {
    sql::Db& d = conn();
    if (read_only)
      throw StoreError("the database " + path + " is read-only (the file cannot be written); nothing was changed",
                       SQLITE_READONLY);
    return d;
  }
};

namespace store_detail {

// Records (or re-stamps) the deletion of `uid`.
void write_tombstone(sql::Db& db, std::string_view uid, std::string_view kind, const std::string& stamp);
void clear_tombstone(sql::Db& db, std::string_view uid);

// Writes one set under the given or derived identity (inside the caller's
// transaction): the identity's old row and tombstone go, a new row comes.
// The one list of a set's columns for writing a `lifts` row.
inline constexpr const char* LIFT_INSERT_COLUMNS =
    "(date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done, uid, updated) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The set-form identity of a planned set ("set:{week}:{day}:{exercise}:{set_no}"),
// none for a set without a week or set number.
std::optional<std::string> derived_uid(const LogEntry& e);

// Parameters of one row of LIFT_INSERT_COLUMNS.
inline constexpr int LIFT_PARAMS = 13;

// "{verb} lifts (...) VALUES (?, ...), (?, ...), ..." for `rows` rows (verb:
// "INSERT INTO" or "INSERT OR IGNORE INTO"). One statement writing many rows
// shares its own work (its start, its end, its sub-transaction) among them.
std::string lift_insert_sql(std::string_view verb, std::size_t rows);

// The indexes that Store::best_sets reads (it gives the same bests without
// them, by reading every set). Every writable open creates any that are
// missing; a large restore into an empty store drops them for its writes and
// builds them once at its end.
void create_best_indexes(sql::Db& db);
void drop_best_indexes(sql::Db& db);

// Binds a set's columns in LIFT_INSERT_COLUMNS' order to parameters `first`
// .. `first` + LIFT_PARAMS - 1, for any set with the fields of a LogEntry (a
// LogEntry, a checked record's SetFields). `date`: as iso_date writes it.
// Texts are bound without copies: they must outlive the statement's run.
template <class Set>
void bind_lift_columns(sql::Stmt& st, int first, const Set& set, std::string_view date, bool done, std::string_view uid,
                       std::string_view stamp) {
  const int i = first - 1;
  st.bind_static(i + 1, date)
      .bind_static(i + 2, set.exercise)
      .bind(i + 3, set.weight)
      .bind(i + 4, set.reps)
      .bind_static(i + 5, set.kind)
      .bind_static(i + 6, set.note)
      .bind(i + 7, set.week)
      .bind(i + 8, set.day)
      .bind(i + 9, set.set_no)
      .bind(i + 10, set.rpe)
      .bind(i + 11, done ? 1 : 0)
      .bind_static(i + 12, uid)
      .bind_static(i + 13, stamp);
}

// Binds a set (`date`: its date as iso_date writes it), its identity and its
// stamp to the LIFT_PARAMS parameters of a statement written with
// LIFT_INSERT_COLUMNS, from parameter `first` on (a statement inserting
// several rows has one such group per row). The texts are bound without
// copies: all of them must stay unchanged until the statement has run.
void bind_lift(sql::Stmt& st, int first, const LogEntry& entry, const std::string& date, const std::string& uid,
               const std::string& stamp);

// bind_lift from parameter 1, then runs the statement.
void run_lift_insert(sql::Stmt& st, const LogEntry& entry, const std::string& uid, const std::string& stamp);

LogEntry insert_lift(sql::Db& db, const LogEntry& entry, std::optional<std::string> uid,
                     std::optional<std::string> stamp);

// The row writes of settings and body records, shared by the store's own
// writes and the merge of change records (inside the caller's transaction).
void write_setting(sql::Db& db, std::string_view key, std::string_view value, const std::string& stamp);
void write_bodyweight(sql::Db& db, int week, const std::string& date, double weight, const std::string& stamp);
void write_bodyfat(sql::Db& db, int month, const std::string& date, double percent, const std::string& method,
                   std::optional<double> weight, const std::string& stamp);
// Deletes the row a "bw:"/"bf:" identity names; false when there was none.
bool delete_body_row(sql::Db& db, std::string_view uid);

// The local side of an identity as a change record: its live row or its
// deletion, whichever is newer (a deletion on equal stamps); nullopt when
// neither exists.
std::optional<ChangeRecord> local_record(sql::Db& db, std::string_view uid, std::string_view kind);

// Creates the recently-deleted table and its triggers when missing and forgets
// versions older than the keeping period (inside the caller's transaction).
void keep_deleted_records(sql::Db& db);

// The local side of an identity (see Store::local_record), inside the caller's lock.
std::optional<ChangeRecord> local_record_of(sql::Db& db, std::string_view uid, std::string_view kind);

// ---- the rules of every write (change_record.h) ----

// A set's fields as check_set takes them; `date` is its YYYY-MM-DD text.
SetFields set_fields(const LogEntry& e, const std::string& date);
// A set in a message: "2025-01-06 Squat" (texts made printable and short).
std::string set_label(const LogEntry& e);
// The refusal of a write: "{what}: {field} {why}; {outcome}".
[[noreturn]] void refuse(const std::string& what, const RecordError& e, std::size_t index,
                         const std::string& outcome = "nothing was saved");
// Throws RecordError ("updated") unless `stamp` is a change stamp.
void check_stamp(const std::string& stamp);
// Checks a set under its identity; throws RecordError.
void check_entry(const LogEntry& e, const std::string& date, std::string_view uid);

// Brings rows that older versions stored against today's rules into line
// (inside the caller's transaction, once per file; see storage_repair.cpp).
// True when the file's rows were last repaired under the current rules.
bool rows_repaired(sql::Db& db);
void repair_rows(sql::Db& db);

// Drops the kept row number of a set, which is then written as a new version.
void forget_lift_place(sql::Db& db, std::string_view uid);

// A stamp after `after` (a change stamp): now, or `after` plus one microsecond
// when the clock is not past it.
std::string stamp_after(const std::string& after);

}  // namespace store_detail

}  // namespace vantorq
