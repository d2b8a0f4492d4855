// Sets brought in from another app's export, added in one transaction under
// identities the caller derived from the source.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>

#include "vantorq/common/change_record.h"
#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"  // Store::Impl
#include "vantorq/util.h"

namespace vantorq {

namespace {

// Rows written by one statement: the statement's own work (its start, its
// end, its sub-transaction) is shared by this many sets.
constexpr std::size_t BATCH = 64;

// New rows from which the identity index is dropped and built again after the
// insert (when they also outnumber the stored rows).
constexpr std::size_t REBUILD_MIN = 20000;

bool has_uid_index(sql::Db& db) {
  sql::Stmt st(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'lifts_uid'");
  return st.step();
}

}  // namespace

Store::ImportCount Store::import_lifts(const std::vector<LogEntry>& sets, const std::vector<std::string>& uids,
                                       bool commit, const std::function<void(std::size_t)>& progress) {
  if (uids.size() != sets.size()) throw std::invalid_argument("import_lifts: one identity per set");
  // Every set is checked before anything is written: one refused set refuses the whole import.
  {
    std::string date;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      date = iso_date(sets[i].date);
      try {
        store_detail::check_entry(sets[i], date, uids[i]);
      } catch (const RecordError& e) {
        store_detail::refuse("cannot import set " + std::to_string(i + 1) + " of " + std::to_string(sets.size()) +
                                 " (" + store_detail::set_label(sets[i]) + ")",
                             e, i, "nothing was imported");
      }
    }
  }
  std::lock_guard lock(mutex_);
  sql::Db& db = commit ? impl_->writable() : impl_->conn();
  sql::Transaction tx(db);
  ImportCount count;
  const std::string stamp = now();
  // The identities already taken, read once: one scan instead of two look-ups per set.
  std::unordered_set<std::string> live, gone;
  {
    sql::Stmt st(db, "SELECT uid FROM lifts WHERE uid IS NOT NULL");
    while (st.step()) live.insert(st.text(0));
  }
  {
    sql::Stmt st(db, "SELECT uid FROM tombstones");
    while (st.step()) gone.insert(st.text(0));
  }
  // The sets neither a row nor a tombstone holds, in the file's order; a set
  // whose identity comes again later in `sets` is written once, at its first
  // place, and counts as present after that.
  std::vector<std::uint32_t> fresh;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const std::string& uid = uids[i];
    if (live.count(uid)) {
      ++count.present;
    } else if (gone.count(uid)) {
      ++count.deleted;
    } else {
      fresh.push_back(static_cast<std::uint32_t>(i));
    }
  }
  {
    std::vector<std::uint32_t> by_uid = fresh;
    std::stable_sort(by_uid.begin(), by_uid.end(), [&](std::uint32_t a, std::uint32_t b) { return uids[a] < uids[b]; });
    std::vector<bool> repeated(sets.size());
    for (std::size_t k = 1; k < by_uid.size(); ++k)
      if (uids[by_uid[k]] == uids[by_uid[k - 1]]) repeated[by_uid[k]] = true;
    const std::size_t before = fresh.size();
    std::erase_if(fresh, [&](std::uint32_t i) { return repeated[i]; });
    count.present += before - fresh.size();
  }
  // Many new rows against few stored ones: the identity index is built once
  // after the rows are in (one sort) instead of taking each identity at a
  // random place in it. The identities written are distinct from each other
  // and from the stored ones, so the rebuilt unique index holds; were it not
  // so, the transaction fails as a whole.
  long long stored_rows = 0;
  {
    sql::Stmt st(db, "SELECT count(*) FROM lifts");
    if (st.step()) stored_rows = st.int64(0);
  }
  const bool rebuild_index =
      fresh.size() >= REBUILD_MIN && static_cast<long long>(fresh.size()) >= stored_rows && has_uid_index(db);
  // With the index goes the per-row trigger that takes an imported identity
  // out of the recently deleted: one statement does that after the insert.
  std::string back_trigger;
  long long last_id = 0;
  if (rebuild_index) {
    {
      sql::Stmt st(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'deleted_back_lift'");
      if (st.step()) back_trigger = st.text(0);
    }
    {
      sql::Stmt st(db, "SELECT coalesce(max(id), 0) FROM lifts");
      if (st.step()) last_id = st.int64(0);
    }
    db.exec("DROP INDEX lifts_uid");
    if (!back_trigger.empty()) db.exec("DROP TRIGGER deleted_back_lift");
  }
  // Written BATCH at a time, in the file's order.
  std::vector<std::size_t> batch;
  batch.reserve(BATCH);
  std::vector<std::string> dates(BATCH);  // bound without copies: kept until the statement has run
  auto flush = [&] {
    if (batch.empty()) return;
    sql::Stmt ins(db, store_detail::lift_insert_sql("INSERT OR IGNORE INTO", batch.size()));
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const LogEntry& entry = sets[batch[k]];
      dates[k] = iso_date(entry.date);
      store_detail::bind_lift(ins, 1 + static_cast<int>(k) * store_detail::LIFT_PARAMS, entry, dates[k], uids[batch[k]],
                              stamp);
    }
    ins.run();
    const auto added = static_cast<std::size_t>(db.changes());
    count.added += added;
    count.present += batch.size() - added;
    batch.clear();
  };
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    if (progress && k % 2000 == 0) progress(fresh[k]);
    batch.push_back(fresh[k]);
    if (batch.size() == BATCH) flush();
  }
  flush();
  if (rebuild_index) {
    // The sort spills to a temporary file rather than the heap: the sets
    // being imported are still held in memory.
    long long temp_store = 0;
    {
      sql::Stmt st(db, "PRAGMA temp_store");
      if (st.step()) temp_store = st.int64(0);
    }
    const std::string restore = "PRAGMA temp_store = " + std::to_string(temp_store);
    db.exec("PRAGMA temp_store = FILE");
    try {
      db.exec("CREATE UNIQUE INDEX lifts_uid ON lifts(uid)");
    } catch (...) {
      db.exec(restore);
      throw;
    }
    db.exec(restore);
    if (!back_trigger.empty()) {
      sql::Stmt st(
          db, "DELETE FROM deleted WHERE EXISTS (SELECT 1 FROM lifts WHERE lifts.uid = deleted.uid AND lifts.id > ?)");
      st.bind(1, last_id).run();
      db.exec(back_trigger);
    }
  }
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
