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
    sql::Stmt ins(db,
                  "INSERT OR IGNORE INTO lifts (date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done, uid, "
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
    if (db.changes() > 0) ++count.added;
    else ++count.present;
  }
  if (progress) progress(sets.size());
  if (commit) tx.commit();
  return count;
}

}  // namespace vantorq
