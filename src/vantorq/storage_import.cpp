// Sets brought in from another app's export, added in one transaction under
// identities the caller derived from the source.
#include <sqlite3.h>

#include "vantorq/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/storage_detail.h"
#include "vantorq/util.h"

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
    // Neither a row nor a tombstone holds this identity: a plain insert.
    sql::Stmt ins(db,
                  "INSERT INTO lifts (date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done, uid, "
                  "updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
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
        .bind(12, uid)
        .bind(13, stamp)
        .run();
    ++count.added;
  }
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
