// Sets brought in from another app's export, added in one transaction under
// identities the caller derived from the source.
#include <sqlite3.h>

#include <stdexcept>
#include <unordered_set>

#include "vantorq/change_record.h"
#include "vantorq/storage.h"
#include "vantorq/store/sqlite_db.h"
#include "vantorq/store/storage_detail.h"  // Store::Impl
#include "vantorq/util.h"

namespace vantorq {

namespace {

// Rows written by one statement: the statement's own work (its start, its
// end, its sub-transaction) is shared by this many sets.
constexpr std::size_t BATCH = 64;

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
  // The sets neither a row nor a tombstone holds, written BATCH at a time, in
  // the file's order. One repeated within `sets` meets the unique index and
  // counts as present.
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
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (progress && i % 2000 == 0) progress(i);
    const std::string& uid = uids[i];
    if (live.count(uid)) {
      ++count.present;
      continue;
    }
    if (gone.count(uid)) {
      ++count.deleted;
      continue;
    }
    batch.push_back(i);
    if (batch.size() == BATCH) flush();
  }
  flush();
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
