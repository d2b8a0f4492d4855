// Merging change records from another copy or the cloud: last write wins,
// each record on its own.
//
// Records are written in batches: one transaction holds up to 5,000 records
// and at most 50 ms of work, so the file is committed a few times per merge
// rather than once per record, and the store's lock is let go between batches
// (other threads wait at most one batch). A batch that fails anywhere is
// rolled back whole and then written again one record per transaction, so a
// failure still keeps every record before the failing one and nothing after.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "vantorq/change_record.h"
#include "vantorq/storage.h"
#include "vantorq/store/sqlite_db.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;
using namespace store_detail;

namespace {

using ojson = nlohmann::ordered_json;

const std::string& str(const ojson& v) { return v.get_ref<const std::string&>(); }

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
Local local_side(sql::Db& db, const ojson& rec) {
  const std::string& uid = str(rec["uid"]);
  const std::string& kind = str(rec["kind"]);
  const std::string& incoming = str(rec["updated"]);
  const bool lift = kind == "lift", setting = kind == "setting";
  // Settings are never deleted: a tombstone of one (left by an older version) is ignored.
  Stmt st(db, lift                   ? "SELECT (SELECT coalesce(updated, '') FROM lifts WHERE uid = ?1), "
                                       "(SELECT updated FROM tombstones WHERE uid = ?1)"
              : setting              ? "SELECT (SELECT coalesce(updated, '') FROM settings WHERE key = ?2), NULL"
              : kind == "bodyweight" ? "SELECT (SELECT coalesce(updated, '') FROM bodyweight WHERE week = ?2), "
                                       "(SELECT updated FROM tombstones WHERE uid = ?1)"
                                     : "SELECT (SELECT coalesce(updated, '') FROM bodyfat WHERE month = ?2), "
                                       "(SELECT updated FROM tombstones WHERE uid = ?1)");
  st.bind(1, uid);
  if (setting) st.bind(2, std::string_view(uid).substr(8));
  else if (!lift) st.bind(2, *body_number_of(uid));
  Local local;
  st.step();
  if (!st.is_null(0)) {
    local.live = true;
    compare_stamp(local, incoming, st.view(0));
  }
  if (!st.is_null(1)) {
    local.gone = true;
    compare_stamp(local, incoming, st.view(1));
  }
  return local;
}

// Does a (normalized) incoming record replace the local side?
bool replaces_local(sql::Db& db, const ojson& rec, const Local& local) {
  if (local.order != 0) return local.order > 0;
  // Equal stamps: the whole records decide.
  auto mine = local_record(db, str(rec["uid"]), str(rec["kind"]));
  if (!mine) return true;
  ojson normal;
  try {
    normal = normalize_change_record(*mine);
  } catch (const RecordError&) {
    // A row this program would not write (an older version's or a hand edit):
    // a valid record of the same stamp replaces it.
    return true;
  }
  return incoming_wins(rec, normal);
}

void clear_tombstone_if(sql::Db& db, const Local& local, const std::string& uid) {
  if (local.gone) clear_tombstone(db, uid);
}

// A record's optional whole-number or decimal member (null: absent).
std::optional<int> opt_int(const ojson& d, const char* name) {
  if (d[name].is_null()) return std::nullopt;
  return static_cast<int>(d[name].get<std::int64_t>());
}
std::optional<double> opt_real(const ojson& d, const char* name) {
  if (d[name].is_null()) return std::nullopt;
  return d[name].get<double>();
}

// A deletion that replaces the local side: the live row goes, the tombstone comes.
void merge_deletion(sql::Db& db, const std::string& uid, const std::string& kind, const std::string& updated,
                    const Local& local) {
  if (local.live) {
    if (kind == "lift") {
      Stmt st(db, "DELETE FROM lifts WHERE uid = ?");
      st.bind(1, uid).run();
    } else {
      delete_body_row(db, uid);
    }
  }
  write_tombstone(db, uid, kind, updated);
}

// A set that replaces the local side: the identity's old row (if any) goes and
// a new row comes, as in any write of a set.
void merge_lift(sql::Db& db, const std::string& uid, const ojson& d, const std::string& updated, const Local& local) {
  if (local.live) {
    Stmt del(db, "DELETE FROM lifts WHERE uid = ?");
    del.bind(1, uid).run();
  }
  clear_tombstone_if(db, local, uid);
  // Bound straight from the checked record: its date is already YYYY-MM-DD.
  static const std::string insert = std::string("INSERT INTO lifts ") + LIFT_INSERT_COLUMNS;
  Stmt ins(db, insert);
  ins.bind(1, str(d["date"]))
      .bind(2, str(d["exercise"]))
      .bind(3, d["weight"].get<double>())
      .bind(4, d["reps"].get<long long>())
      .bind(5, str(d["kind"]))
      .bind(6, str(d["note"]))
      .bind(7, opt_int(d, "week"))
      .bind(8, opt_int(d, "day"))
      .bind(9, opt_int(d, "set_no"))
      .bind(10, opt_real(d, "rpe"))
      .bind(11, d["done"].get<bool>() ? 1 : 0)
      .bind(12, uid)
      .bind(13, updated)
      .run();
}

// Writes one normalized record that replaces the local side.
void merge_one(sql::Db& db, const ojson& rec, const Local& local) {
  const std::string& uid = str(rec["uid"]);
  const std::string& kind = str(rec["kind"]);
  const std::string& updated = str(rec["updated"]);
  const bool deleted = rec["deleted"].get<bool>();
  if (deleted) {
    // Settings are never deleted.
    if (kind != "setting") merge_deletion(db, uid, kind, updated, local);
    return;
  }
  const ojson& d = rec["data"];
  if (kind == "setting") {
    // Only the synced keys are taken.
    if (is_synced_setting(str(d["key"]))) write_setting(db, str(d["key"]), str(d["value"]), updated);
  } else if (kind == "lift") {
    merge_lift(db, uid, d, updated, local);
  } else if (kind == "bodyweight") {
    write_bodyweight(db, *opt_int(d, "week"), str(d["date"]), d["weight"].get<double>(), updated);
    clear_tombstone_if(db, local, uid);
  } else {
    write_bodyfat(db, *opt_int(d, "month"), str(d["date"]), d["percent"].get<double>(), str(d["method"]),
                  opt_real(d, "weight"), updated);
    clear_tombstone_if(db, local, uid);
  }
}

// Compares and, when newer, writes one record inside the caller's transaction.
bool merge_if_newer(sql::Db& db, const ojson& rec) {
  const Local local = local_side(db, rec);
  if (!replaces_local(db, rec, local)) return false;
  merge_one(db, rec, local);
  return true;
}

// A batch ends after this many records or this much time, whichever comes first.
constexpr std::size_t BATCH_RECORDS = 5000;
constexpr auto BATCH_TIME = std::chrono::milliseconds(50);

}  // namespace

int Store::apply_checked(const std::vector<ChangeRecord>& records) {
  int count = 0;
  std::size_t next = 0;
  while (next < records.size()) {
    std::lock_guard lock(mutex_);
    const std::size_t first = next;
    // The fast way: the batch in one transaction.
    try {
      sql::Db& db = impl_->writable();
      Transaction tx(db);
      int merged = 0;
      const auto until = std::chrono::steady_clock::now() + BATCH_TIME;
      std::size_t i = first;
      while (i < records.size() && i - first < BATCH_RECORDS) {
        if (merge_if_newer(db, records[i])) ++merged;
        ++i;
        if (std::chrono::steady_clock::now() >= until) break;
      }
      tx.commit();
      count += merged;
      next = i;
      continue;
    } catch (...) {
      // Rolled back whole: written again below, one record per transaction.
    }
    // The batch failed somewhere: each record in its own transaction up to
    // the failing one, which is reported with what was applied before it.
    const std::size_t end = std::min(records.size(), first + BATCH_RECORDS);
    for (std::size_t i = first; i < end; ++i) {
      try {
        sql::Db& db = impl_->writable();
        Transaction tx(db);
        if (merge_if_newer(db, records[i])) ++count;
        tx.commit();
      } catch (const StoreError& e) {
        throw ApplyError("change record " + std::to_string(i + 1) + " of " + std::to_string(records.size()) +
                             " could not be written: " + e.what() + " (the " + std::to_string(i) +
                             " records before it were applied, " + std::to_string(count) +
                             " of them merged; nothing after it)",
                         e.code(), i, count);
      }
    }
    next = end;
  }
  return count;
}

}  // namespace vantorq
