// Sets brought in from another app's export, added in one transaction under
// identities the caller derived from the source.
#include <sqlite3.h>

#include <unordered_set>

#include "vantorq/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/storage_detail.h"  // Store::Impl
#include "vantorq/util.h"

namespace vantorq {

Store::ImportCount Store::import_lifts(const std::vector<std::pair<std::string, LogEntry>>& sets, bool commit,
                                       const std::function<void(std::size_t)>& progress) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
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
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& [uid, entry] = sets[i];
    if (progress && i % 2000 == 0) progress(i);
    if (live.count(uid)) {
      ++count.present;
      continue;
    }
    if (gone.count(uid)) {
      ++count.deleted;
      continue;
    }
    // Neither a row nor a tombstone held this identity; one repeated within
    // `sets` meets the unique index and counts as present.
    sql::Stmt ins(db, std::string("INSERT OR IGNORE INTO lifts ") + store_detail::LIFT_INSERT_COLUMNS);
    store_detail::run_lift_insert(ins, entry, uid, stamp);
    if (db.changes() > 0) ++count.added;
    else ++count.present;
  }
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
