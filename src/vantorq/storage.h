#pragma once
// The local store: one SQLite file per edition with the settings, the logged
// sets, one bodyweight per programme week, one body-fat reading per month and
// deletion markers (tombstones); plus the change feed (changes / apply / dump)
// that the cloud backup and the local backup exchange.
//
// Threads: one connection usable from any thread and one re-entrant lock.
// Every public operation holds the lock for its whole run, its transaction
// included; apply() takes it once per batch of incoming records (at most
// 50 ms of work each).
//
// Errors: database failures throw StoreError carrying SQLite's message; every
// writing operation is one transaction, so a failure leaves the file as it was.
// A malformed change record makes apply() throw MergeError.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorq/common/change_record.h"
#include "vantorq/common/record_names.h"
#include "vantorq/common/store_error.h"
#include "vantorq/tracking.h"

struct sqlite3;

namespace vantorq {

// ---- errors -------------------------------------------------------------

// A write that the store refuses because a value breaks the rules every
// record keeps (change_record.h): nothing of that write was kept. The message
// names the item and the field ("set 2 of 3 (2025-01-06 Squat): the note is
// longer than 2000 characters; nothing was saved"). index() is the 0-based
// position of the refused item in a write of several (save_workout,
// import_lifts), else 0; member() the member at fault ("data.note").
class RefusedWrite : public std::invalid_argument {
 public:
  RefusedWrite(const std::string& message, std::size_t index, std::string member)
      : std::invalid_argument(message), index_(index), member_(std::move(member)) {}
  std::size_t index() const { return index_; }
  const std::string& member() const { return member_; }

 private:
  std::size_t index_;
  std::string member_;
};

// A change record that apply() refuses (see change_record.h for what is
// valid). index() is the record's 0-based position in the list (the message
// names it 1-based, "change record 3"), member() the missing or bad member
// ("uid", "data.date", ...; empty when the record as a whole is wrong).
// apply() checks every record before it writes any, so merged() is 0 and
// nothing changed.
class MergeError : public std::runtime_error {
 public:
  MergeError(const std::string& message, std::size_t index, std::string member, int merged)
      : std::runtime_error(message), index_(index), member_(std::move(member)), merged_(merged) {}
  std::size_t index() const { return index_; }
  const std::string& member() const { return member_; }
  int merged() const { return merged_; }

 private:
  std::size_t index_;
  std::string member_;
  int merged_;
};

// A database failure part-way through apply(): the record at index() (0-based)
// could not be written. The records before it stay applied (merged() of them
// were newer than the local side); it and the records after it changed nothing.
class ApplyError : public StoreError {
 public:
  ApplyError(const std::string& message, int code, std::size_t index, int merged)
      : StoreError(message, code), index_(index), merged_(merged) {}
  std::size_t index() const { return index_; }
  int merged() const { return merged_; }

 private:
  std::size_t index_;
  int merged_;
};

// ---- module-level -------------------------------------------------------

// ~/.vantorq/data.db for "standard", ~/.vantorq/data-{edition}.db otherwise
// (the empty key gives data-.db). The home directory is $HOME.
std::filesystem::path default_path(std::string_view edition);
// The default path of the running edition (vantorq::edition()).
std::filesystem::path DEFAULT_PATH();

// ---- change records -----------------------------------------------------

// A change record: {"uid", "kind", "updated", "deleted", "data"}; `data`
// members in the fixed order of their kind ("lift": the LIFT_FIELDS;
// "bodyweight": week, date, weight; "bodyfat": month, date, percent, method,
// weight; "setting": key, value), null for a deletion.
using ChangeRecord = nlohmann::ordered_json;

// Reads the text of a dump (a JSON array of change records). A syntax error
// throws nlohmann::json::parse_error as the JSON reader words it; a number too
// large for a double throws MergeError naming the record and member, like any
// other bad record ("change record 12: member \"data.weight\" is out of range").
nlohmann::json read_change_records(std::string_view text);

// ---- recently deleted ---------------------------------------------------

// Deleted records stay restorable on this device for this many days.
inline constexpr int KEEP_DELETED_DAYS = 30;

// The last version of a deleted record: its identity, record kind ("lift",
// "bodyweight", "bodyfat"), the stamp of its deletion and its fields as the
// `data` of a change record.
struct DeletedRecord {
  std::string uid;
  std::string kind;
  std::string deleted_at;
  nlohmann::ordered_json data;
};

// One line for a list: "2025-01-06  Squat  100 x 5  (wk1 d1 s2)".
std::string deleted_summary(const DeletedRecord& r);

// ---- the store ----------------------------------------------------------

class Store {
 public:
  // Opens (creating when missing: directory 0700, file 0600) and migrates the
  // file. A file that is not a SQLite database, or is damaged, throws
  // StoreError naming the path and is left untouched.
  explicit Store(const std::filesystem::path& path = DEFAULT_PATH());
  // When an existing file is read through for damage: at opening, or later.
  // Deferred, a file in this version's format in write-ahead-log mode opens
  // without the read-through and the opening's upkeep (migration checks,
  // purging old deletions); both run in verify(), which the first write runs
  // first: nothing is written before the file has been found sound. A file
  // that needs more opens as with Check::at_open.
  enum class Check { at_open, deferred };
  Store(const std::filesystem::path& path, Check check);
  ~Store();

  // Runs a deferred check and upkeep (nothing when none is pending); throws
  // StoreError, as opening would have, for a damaged file, and again at every
  // later call and write. Safe from any thread.
  void verify();
  bool verify_pending() const;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Closes the connection; no other operation may follow (they throw StoreError).
  void close();

  // ---- settings ----
  // The stored text, or nullopt when the key has no row (a stored "" is "").
  std::optional<std::string> get(std::string_view key) const;
  // The stored text, or `fallback` when the key has no row.
  std::string get(std::string_view key, std::string_view fallback) const;
  // The stored text, or the registry's fixed fallback ("" when none).
  std::string setting(std::string_view key) const;

  // Stores the value as text. Without a stamp an unchanged text writes
  // nothing (the old stamp stays); a stamp always writes.
  void set(std::string_view key, std::string_view value, std::optional<std::string> stamp = std::nullopt);
  void set(std::string_view key, const char* value, std::optional<std::string> stamp = std::nullopt) {
    set(key, std::string_view(value), std::move(stamp));
  }
  void set(std::string_view key, const std::string& value, std::optional<std::string> stamp = std::nullopt) {
    set(key, std::string_view(value), std::move(stamp));
  }
  // Whole numbers as decimal text (5 -> "5").
  template <std::integral T>
  requires(!std::same_as<T, bool>) void set(std::string_view key, T value,
                                            std::optional<std::string> stamp = std::nullopt) {
    set(key, std::string_view(std::to_string(value)), std::move(stamp));
  }
  // Reals as their shortest exact text (5.0 -> "5", 2.5 -> "2.5").
  void set(std::string_view key, double value, std::optional<std::string> stamp = std::nullopt);

  // ---- logged sets ----
  // Inserts one set under a derived identity; returns it with its new row id.
  LogEntry add_lift(const LogEntry& entry);
  // Deletes the set with that row id and leaves its tombstone; no row, no-op.
  void delete_lift(long long id);
  // Every set, by date then row id.
  std::vector<LogEntry> lifts() const;
  // The sets that can stand as a best, by date then row id: every baseline
  // set; for each exercise and number of reps, the heaviest set that counts
  // towards records (done, weight and reps above 0), the first by date then
  // row id of equally heavy ones; and for each exercise of `any_reps`, the
  // heaviest done set whatever its reps. The rep maxes and best estimates of
  // any exercise over these sets are those over lifts(), as is the heaviest
  // done set of each exercise of `any_reps`; reading them costs a fraction of
  // building every set.
  std::vector<LogEntry> best_sets(const std::vector<std::string_view>& any_reps = {}) const;
  // Changes whenever the file's content may have changed since the last call
  // that gave the same value: a write through this store or a commit by any
  // other connection to the file. Lets a reader keep what it read until then.
  std::array<long long, 2> data_version() const;
  // The sets of one session (week, day), done or not, by date then row id.
  std::vector<LogEntry> workout(int week, int day) const;
  // Replaces the session's sets by `entries` (week and day set on each) in one
  // transaction; dropped sets leave tombstones. Returns the saved entries with
  // their row ids, in the given order.
  std::vector<LogEntry> save_workout(int week, int day, const std::vector<LogEntry>& entries);

  // Adds sets brought in from elsewhere, sets[i] under the identity uids[i]
  // (the two lists are as long), in one transaction, leaving out each
  // identity already stored (present) or deleted here before (deleted). With
  // commit false nothing is kept (a trial run). `progress` is called now and
  // then with the number of sets looked at.
  struct ImportCount {
    std::size_t added = 0, present = 0, deleted = 0;
  };
  ImportCount import_lifts(const std::vector<LogEntry>& sets, const std::vector<std::string>& uids, bool commit = true,
                           const std::function<void(std::size_t)>& progress = {});

  // ---- body records ----
  void set_bodyweight(const BodyWeight& bw, std::optional<std::string> stamp = std::nullopt);
  void delete_bodyweight(int week);
  std::vector<BodyWeight> bodyweights() const;  // by week ascending

  void set_bodyfat(const BodyFat& bf, std::optional<std::string> stamp = std::nullopt);
  void delete_bodyfat(int month);
  std::vector<BodyFat> bodyfats() const;  // by month ascending

  // ---- change feed ----
  // Every record and deletion stamped strictly after `since` (everything when
  // absent or empty), in groups: sets, bodyweights, body-fat readings, synced
  // settings, deletions; each in normal form (change_record.h). Every write
  // keeps those rules and rows of older versions are repaired on opening, so
  // only a row no receiver would take and nothing can mend (a hand-edited
  // date, a body-fat reading of month 0) is left out, as are tombstones of
  // settings.
  std::vector<ChangeRecord> changes(std::optional<std::string> since = std::nullopt) const;
  // Where changes_page() stopped: the group it was in and the key of the last
  // row it read there. A default one starts at the beginning.
  struct ChangeCursor {
    int group = 0;
    std::int64_t after_id = INT64_MIN;  // lifts by id, bodyweights by week, body-fat readings by month
    std::string after_key;              // settings by key, deletions by uid
    bool done() const { return group >= 5; }
  };
  // changes(since) a page at a time: the next `limit` records (fewer only at
  // the end) in the same groups, each by its key, and `cursor` moved past
  // them, so a sender holds a page instead of the whole feed. A row changed
  // between pages is sent in the next page if its key is still ahead, else
  // by the next sync (its stamp is newer than `since`).
  std::vector<ChangeRecord> changes_page(const std::optional<std::string>& since, ChangeCursor& cursor,
                                         std::size_t limit) const;

  // Merges change records (a JSON array), last write wins; equal stamps are
  // settled by incoming_wins() (change_record.h), so every copy keeps the same
  // version. Every record is checked first: a refused one (or `records` not
  // being an array) throws MergeError and nothing is written. Then each record
  // is applied on its own (records are committed in batches; a failure keeps
  // every record before the failing one and nothing after); a database failure
  // part way throws ApplyError saying what was applied. Deletions of settings are
  // ignored (settings are never deleted) but counted when newer. Returns the
  // number of records that replaced the local side.
  int apply(const nlohmann::json& records);
  int apply(const nlohmann::ordered_json& records);
  int apply(const std::vector<ChangeRecord>& records);

  // changes() with no bound as one JSON array text: members sorted by name,
  // non-ASCII as \u escapes, ", " and ": " separators. "[]" when empty. Sets
  // and deletions are sorted by identity, so stores holding the same records
  // write the same text.
  std::string dump() const;

  // The later of the identity's tombstone stamp and its live row's stamp, or
  // "" when neither exists. Settings are never deleted: for kind "setting"
  // only the row counts (a tombstone left by an older version is ignored). Throws std::invalid_argument when a
  // "bw:"/"bf:" identity does not end in a whole number.
  std::string _local_updated(std::string_view uid, std::string_view kind) const;

  // True when the file could not be written at opening and was opened for
  // reading only: every writing operation then throws StoreError saying so.
  bool read_only() const;

  // ---- recently deleted (this device only, never in the change feed) ----
  // Records deleted in the last KEEP_DELETED_DAYS days, newest deletion first.
  std::vector<DeletedRecord> recently_deleted() const;
  // Writes the kept versions back under their old identities with fresh
  // stamps (later than their deletions), so the restoration travels and wins
  // over the deletion on other devices. Returns the identities restored;
  // identities with nothing kept are left out.
  std::vector<std::string> undelete(const std::vector<std::string>& uids);
  // Forgets kept versions deleted more than KEEP_DELETED_DAYS days ago (also
  // done on opening); returns how many.
  int purge_deleted();
  // The identity of the set with that row id; nullopt when there is none.
  std::optional<std::string> lift_uid(long long id) const;
  // Deletes records by identity ("bw:{week}", "bf:{month}", any other: a
  // set), each leaving its tombstone, in one transaction. Returns how many
  // existed.
  int delete_records(const std::vector<std::string>& uids);

  // ---- putting records back (the window's undo) ----
  // The local side of an identity as a change record: its live row or its
  // deletion, whichever is newer; nullopt when neither exists. Kinds "lift",
  // "bodyweight", "bodyfat" and "setting" ("setting:{key}").
  std::optional<ChangeRecord> local_record(std::string_view uid, std::string_view kind) const;
  // Writes each record (a live one or a deletion) as this device's newest
  // change of its identity: stamped after both now and the identity's local
  // stamp, so it replaces the local side and travels through the feed.
  // Settings of any key are written (never deleted). Returns the stamps given.
  std::vector<std::string> write_over(const std::vector<ChangeRecord>& records);

 private:
  int apply_checked(const std::vector<CheckedRecord>& records);

  struct Impl;
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace vantorq
