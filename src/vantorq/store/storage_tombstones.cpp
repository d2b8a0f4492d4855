// Tombstones: the deletion markers that carry a deleted record's identity
// and stamp through the change feed, and deleting a body record's row.
#include <sqlite3.h>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;

namespace store_detail {

void write_tombstone(sql::Db& db, std::string_view uid, std::string_view kind, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO tombstones (uid, kind, updated) VALUES (?, ?, ?) "
          "ON CONFLICT(uid) DO UPDATE SET kind = excluded.kind, updated = excluded.updated");
  st.bind(1, uid).bind(2, kind).bind(3, stamp).run();
}

void clear_tombstone(sql::Db& db, std::string_view uid) {
  Stmt st(db, "DELETE FROM tombstones WHERE uid = ?");
  st.bind(1, uid).run();
}

bool delete_body_row(sql::Db& db, std::string_view uid) {
  const std::string_view kind = body_kind_of(uid);
  const std::optional<int> number = body_number_of(uid);
  if (!number) return false;
  Stmt st(db, kind == "bodyweight" ? "DELETE FROM bodyweight WHERE week = ?" : "DELETE FROM bodyfat WHERE month = ?");
  st.bind(1, *number).run();
  return db.changes() > 0;
}

}  // namespace store_detail

}  // namespace vantorq
