// Merging change records from another copy or the cloud: last write wins,
// each record on its own.
//
// Records are written in batches: one transaction holds up to 5,000 records
// and at most 50 ms of work, so the file is committed a few times per merge
// rather than once per record, and the store's lock is let go between batches
// (other threads wait at most one batch). A batch that fails anywhere is
// rolled back whole and then written again one record per transaction, so a
// failure still keeps every record before the failing one and nothing after.
// Inside a batch, the sets to write wait and go in by one statement per 64.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantorq/common/change_record.h"
#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;
using namespace store_detail;

namespace {

using ojson = nlohmann::ordered_json;

bool is_lift(const CheckedRecord& rec) { return rec.kind == RecordKind::lift; }

// What an incoming record meets here: whether its identity has a live row
// and a tombstone, and how its stamp compares with the newer of their stamps.
struct Local {
  bool live = false, gone = false;
  int order = 1;  // > 0: the incoming record is newer; 0: equal stamps; < 0: older
};

void compare_stamp(Local& local, std::string_view incoming, std::string_view stamp) {
  const int c = incoming.compare(stamp);
  const int o = c < 0 ? -1 : c > 0 ? 1 : 0;
  local.order = std::min(local.order, o);
}

// One query reads the stamps of the identity's live row and tombstone (NULL
// where there is none; a row without a stamp reads as the empty text).
Local local_side(sql::Db& db, const CheckedRecord& rec) {
  // Settings are never deleted: a tombstone of one (left by an older version) is ignored.
  static constexpr const char* SQL[] = {
      "SELECT (SELECT coalesce(updated, '') FROM lifts WHERE uid = ?1), "
      "(SELECT updated FROM tombstones WHERE uid = ?1)",
      "SELECT (SELECT coalesce(updated, '') FROM bodyweight WHERE week = ?2), "
      "(SELECT updated FROM tombstones WHERE uid = ?1)",
      "SELECT (SELECT coalesce(updated, '') FROM bodyfat WHERE month = ?2), "
      "(SELECT updated FROM tombstones WHERE uid = ?1)",
      "SELECT (SELECT coalesce(updated, '') FROM settings WHERE key = ?2), NULL"};
  Stmt st(db, SQL[static_cast<int>(rec.kind)]);
  st.bind(1, rec.uid);
  if (rec.kind == RecordKind::setting) st.bind(2, rec.key);
  else if (!is_lift(rec)) st.bind(2, rec.number);
  Local local;
  st.step();
  if (!st.is_null(0)) {
    local.live = true;
    compare_stamp(local, rec.updated, st.view(0));
  }
  if (!st.is_null(1)) {
    local.gone = true;
    compare_stamp(local, rec.updated, st.view(1));
  }
  return local;
}

// Does a (checked) incoming record replace the local side?
bool replaces_local(sql::Db& db, const CheckedRecord& rec, const Local& local) {
  if (local.order != 0) return local.order > 0;
  // Equal stamps: the whole records decide.
  auto mine = local_record(db, rec.uid, record_kind_name(rec.kind));
  if (!mine) return true;
  ojson normal;
  try {
    normal = normalize_change_record(*mine);
  } catch (const RecordError&) {
    // A row this program would not write (an older version's or a hand edit):
    // a valid record of the same stamp replaces it.
    return true;
  }
  return incoming_wins(normal_form(rec), normal);
}

void clear_tombstone_if(sql::Db& db, const Local& local, std::string_view uid) {
  if (local.gone) clear_tombstone(db, uid);
}

// A deletion that replaces the local side: the live row goes, the tombstone comes.
void merge_deletion(sql::Db& db, const CheckedRecord& rec, const Local& local) {
  if (local.live) {
    if (is_lift(rec)) {
      Stmt st(db, "DELETE FROM lifts WHERE uid = ?");
      st.bind(1, rec.uid).run();
    } else {
      delete_body_row(db, rec.uid);
    }
  }
  write_tombstone(db, rec.uid, record_kind_name(rec.kind), std::string(rec.updated));
}

// Binds a set record's row to parameters `first` .. `first` + LIFT_PARAMS - 1
// of a statement written with LIFT_INSERT_COLUMNS. Texts are bound without
// copies: the record's source must outlive the statement's run.
void bind_lift_record(Stmt& st, int first, const CheckedRecord& rec) {
  // The date is already YYYY-MM-DD: the record was checked.
  bind_lift_columns(st, first, rec.set, rec.set.date, rec.done, rec.uid, rec.updated);
}

// Sets waiting to be written by one INSERT of up to ROWS rows, which shares
// the statement's own work (its start, its end, its undo journal) among them.
// A set that has a live row replaces it ("OR REPLACE": the old row goes
// without the deletion trigger, which only ever kept it for the insert
// trigger to drop again, and the new row comes last, as a delete and an
// insert would leave them). The store does not hold a waiting row yet: a
// record of that identity must not be read from the store or deleted before
// flush(). A newer version of a waiting set may wait beside it: the rows go
// in in order, so the later replaces the earlier.
class PendingLifts {
 public:
  static constexpr std::size_t ROWS = 64;

  // (At most ROWS to look through: cheaper than keeping a set of them.)
  bool holds(const CheckedRecord& rec) const {
    return std::any_of(recs_.begin(), recs_.end(), [&](const CheckedRecord* r) { return r->uid == rec.uid; });
  }

  void add(sql::Db& db, const CheckedRecord& rec) {
    recs_.push_back(&rec);
    if (recs_.size() == ROWS) flush(db);
  }

  void flush(sql::Db& db) {
    if (recs_.empty()) return;
    static const std::string full = store_detail::lift_insert_sql("INSERT OR REPLACE INTO", ROWS);
    const std::string some =
        recs_.size() == ROWS ? std::string() : store_detail::lift_insert_sql("INSERT OR REPLACE INTO", recs_.size());
    Stmt ins(db, recs_.size() == ROWS ? full : some);
    for (std::size_t k = 0; k < recs_.size(); ++k)
      bind_lift_record(ins, 1 + static_cast<int>(k) * LIFT_PARAMS, *recs_[k]);
    ins.run();
    recs_.clear();
  }

 private:
  std::vector<const CheckedRecord*> recs_;
};

// A set that replaces the local side: the identity's old row (if any) goes and
// a new row comes, as in any write of a set; with `pending`, the row waits
// there to be written with others.
void merge_lift(sql::Db& db, const CheckedRecord& rec, const Local& local, PendingLifts* pending) {
  const std::string_view uid = rec.uid;
  clear_tombstone_if(db, local, uid);
  if (pending) {
    pending->add(db, rec);
    return;
  }
  if (local.live) {
    Stmt del(db, "DELETE FROM lifts WHERE uid = ?");
    del.bind(1, uid).run();
    forget_lift_place(db, uid);
  }
  static const std::string insert = store_detail::lift_insert_sql("INSERT INTO", 1);
  Stmt ins(db, insert);
  bind_lift_record(ins, 1, rec);
  ins.run();
}

// Writes one checked record that replaces the local side.
void merge_one(sql::Db& db, const CheckedRecord& rec, const Local& local, PendingLifts* pending) {
  if (rec.deleted) {
    // Settings are never deleted.
    if (rec.kind != RecordKind::setting) merge_deletion(db, rec, local);
    return;
  }
  const std::string updated(rec.updated);
  switch (rec.kind) {
    case RecordKind::setting:
      // Only the synced keys are taken.
      if (is_synced_setting(rec.key)) write_setting(db, rec.key, rec.value(), updated);
      break;
    case RecordKind::lift:
      merge_lift(db, rec, local, pending);
      break;
    case RecordKind::bodyweight:
      write_bodyweight(db, static_cast<int>(rec.number), std::string(rec.date), rec.amount, updated);
      clear_tombstone_if(db, local, rec.uid);
      break;
    case RecordKind::bodyfat:
      write_bodyfat(db, static_cast<int>(rec.number), std::string(rec.date), rec.amount, std::string(rec.method),
                    rec.weight, updated);
      clear_tombstone_if(db, local, rec.uid);
      break;
  }
}

// What a merge knows of the sets and tombstones between its batches: while
// both tables hold nothing but what the merge itself has written, a set's
// identity meets nothing here when the merge has not written it yet, and else
// just what the merge wrote last for it (a live row or a tombstone of that
// record's stamp); neither needs a look-up. That holds from a first batch that
// finds both tables empty (a restore into a new store) for as long as nothing
// else writes to the file between batches.
class KnownSets {
 public:
  // At the start of a batch, inside its transaction; `records`: how many the merge holds.
  void start_batch(sql::Db& db, std::size_t records) {
    const auto now = version(db);
    if (first_) {
      Stmt st(db, "SELECT NOT EXISTS (SELECT 1 FROM lifts) AND NOT EXISTS (SELECT 1 FROM tombstones)");
      valid_ = st.step() && st.int64(0) != 0;
      first_ = false;
      if (valid_) written_.reserve(records);
    } else if (now != after_) {
      valid_ = false;  // another writer came in between
    }
  }
  // At the end of a committed batch.
  void end_batch(sql::Db& db) { after_ = version(db); }
  // Whether the merge still meets only what it wrote itself.
  bool valid() const { return valid_; }
  // A batch that failed, and what follows it, look every record up.
  void forget() { valid_ = false; }

  // What `rec`, a set, meets here, when that is known without a look-up.
  std::optional<Local> local_of(const CheckedRecord& rec) const {
    if (!valid_ || !is_lift(rec)) return std::nullopt;
    Local local;
    const auto it = written_.find(rec.uid);
    if (it == written_.end()) return local;
    const CheckedRecord& last = *it->second;
    (last.deleted ? local.gone : local.live) = true;
    compare_stamp(local, rec.updated, last.updated);
    return local;
  }
  void wrote(const CheckedRecord& rec) {
    if (valid_ && is_lift(rec)) written_[rec.uid] = &rec;
  }

 private:
  static std::array<long long, 2> version(sql::Db& db) {
    Stmt st(db, "PRAGMA data_version");
    st.step();
    return {st.int64(0), static_cast<long long>(sqlite3_total_changes64(db.handle()))};
  }
  bool first_ = true, valid_ = false;
  std::array<long long, 2> after_{};
  // The last record written of each identity (the caller's records, and views into them).
  std::unordered_map<std::string_view, const CheckedRecord*> written_;
};

// Compares and, when newer, writes one record inside the caller's
// transaction; with `pending`, a new set may wait there to be written.
bool merge_if_newer(sql::Db& db, const CheckedRecord& rec, PendingLifts* pending = nullptr,
                    KnownSets* known = nullptr) {
  const std::optional<Local> known_local = known ? known->local_of(rec) : std::nullopt;
  // Equal stamps read the local record from the store; a deletion deletes there.
  if (pending && (!known_local || known_local->order == 0 || rec.deleted) && pending->holds(rec)) pending->flush(db);
  const Local local = known_local ? *known_local : local_side(db, rec);
  if (!replaces_local(db, rec, local)) return false;
  merge_one(db, rec, local, pending);
  if (known) known->wrote(rec);
  return true;
}

// A batch ends after this many records or this much time, whichever comes first.
constexpr std::size_t BATCH_RECORDS = 5000;
constexpr auto BATCH_TIME = std::chrono::milliseconds(50);

// From this many records on, a merge into an empty store drops the bests'
// indexes before its first write and builds them once, sorted, at its end,
// which costs less than keeping them up to date row by row.
constexpr std::size_t BULK_RECORDS = 2000;

// Runs `f` when it goes out of scope, however the scope is left.
template <class F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;
  ~AtExit() { f_(); }

 private:
  F f_;
};

}  // namespace

int Store::apply_checked(const std::vector<CheckedRecord>& records) {
  int count = 0;
  std::size_t next = 0;
  KnownSets known;
  // Indexes dropped for a bulk merge are built again however the merge ends.
  // Between batches (and after a crash, until the next writable open builds
  // them) the store's reads give the same answers without them.
  bool indexes_dropped = false;
  const AtExit rebuild([&]() noexcept {
    if (!indexes_dropped) return;
    try {
      std::lock_guard lock(mutex_);
      create_best_indexes(impl_->writable());
    } catch (...) {
      // Left to the next writable open.
    }
  });
  while (next < records.size()) {
    std::lock_guard lock(mutex_);
    const std::size_t first = next;
    // The fast way: the batch in one transaction.
    try {
      sql::Db& db = impl_->writable();
      Transaction tx(db);
      known.start_batch(db, records.size());
      if (first == 0 && known.valid() && records.size() >= BULK_RECORDS) {
        drop_best_indexes(db);
        indexes_dropped = true;
      }
      int merged = 0;
      const auto until = std::chrono::steady_clock::now() + BATCH_TIME;
      std::size_t i = first;
      PendingLifts pending;
      while (i < records.size() && i - first < BATCH_RECORDS) {
        if (merge_if_newer(db, records[i], &pending, &known)) ++merged;
        ++i;
        if (std::chrono::steady_clock::now() >= until) break;
      }
      pending.flush(db);
      tx.commit();
      known.end_batch(db);
      count += merged;
      next = i;
      continue;
    } catch (...) {
      // Rolled back whole: written again below, one record per transaction.
      known.forget();
    }
    // The batch failed somewhere: each record in its own transaction up to
    // the failing one, which is reported with what was applied before it.
    const std::size_t end = std::min(records.size(), first + BATCH_RECORDS);
    for (std::size_t i = first; i < end; ++i) {
      try {
        sql::Db& db = impl_->writable();
        Transaction tx(db);
        const bool merged = merge_if_newer(db, records[i]);
        tx.commit();
        // Counted once it is on disk: a failing commit (a full disk) keeps nothing of it.
        if (merged) ++count;
      } catch (const StoreError& e) {
        const std::string before =
            i == 0   ? std::string("nothing was applied")
            : i == 1 ? "the record before it was applied" + std::string(count ? " and merged" : ", not newer than here")
                     : "the " + std::to_string(i) + " records before it were applied, " + std::to_string(count) +
                           " of them merged";
        throw ApplyError("change record " + std::to_string(i + 1) + " of " + std::to_string(records.size()) +
                             " could not be written: " + e.what() + " (" + before + "; nothing after it)",
                         e.code(), i, count);
      }
    }
    next = end;
  }
  return count;
}

}  // namespace vantorq
