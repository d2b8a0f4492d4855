// Sets brought in from another app's export, added in one transaction under
// identities the caller derived from the source.
#include <sqlite3.h>

#include "vantorq/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/storage_detail.h"

namespace vantorq {

Store::ImportCount Store::import_lifts(const std::vector<std::pair<std::string, LogEntry>>& sets, bool commit,
                                       const std::function<void(std::size_t)>& progress) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  sql::Transaction tx(db);
  ImportCount count;
  const std::string stamp = now();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& [uid, entry] = sets[i];
    if (progress && i % 2000 == 0) progress(i);
    {
      sql::Stmt live(db, "SELECT 1 FROM lifts WHERE uid = ?");
      live.bind(1, uid);
      if (live.step()) {
        ++count.present;
        continue;
      }
    }
    {
      sql::Stmt gone(db, "SELECT 1 FROM tombstones WHERE uid = ?");
      gone.bind(1, uid);
      if (gone.step()) {
        ++count.deleted;
        continue;
      }
    }
    store_detail::insert_lift(db, entry, uid, stamp);
    ++count.added;
  }
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
