// Body records: one bodyweight per programme week and one body-fat reading
// per month, each written with its stamp and deleted leaving its tombstone.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;

namespace store_detail {

// Upserts by week: saving week 3 twice leaves one row holding the second call's date, weight and
// stamp. The conflict path is an UPDATE, not a delete and insert, so the trigger that keeps
// deleted versions does not fire for the overwritten row. It opens no transaction; the caller's
// must cover it.
void write_bodyweight(sql::Db& db, int week, const std::string& date, double weight, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?) ON CONFLICT(week) DO UPDATE "
          "SET date = excluded.date, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, week).bind(2, date).bind(3, weight).bind(4, stamp).run();
}

// Works like write_bodyweight, keyed by month. The update takes every column from the new reading,
// so one saved without a weight also clears the weight stored before.
void write_bodyfat(sql::Db& db, int month, const std::string& date, double percent, const std::string& method,
                   std::optional<double> weight, const std::string& stamp) {
  Stmt st(db,
          "INSERT INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(month) DO UPDATE SET date = excluded.date, percent = excluded.percent, "
          "method = excluded.method, weight = excluded.weight, updated = excluded.updated");
  st.bind(1, month).bind(2, date).bind(3, percent).bind(4, method).bind(5, weight).bind(6, stamp).run();
}

}  // namespace store_detail

using namespace store_detail;

void Store::set_bodyweight(const BodyWeight& bw, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  // Throws on a closed or read-only store before anything is checked or written.
  sql::Db& db = impl_->writable();
  // Converted once, so that the text checked below is the very text stored.
  const std::string date = iso_date(bw.date);
  try {
    check_bodyweight(bw.week, date, bw.weight);
    if (stamp) check_stamp(*stamp);
  } catch (const RecordError& e) {
    // refuse never returns: it throws RefusedWrite, so a bad value or stamp ends the call before
    // the transaction begins. The index is 0 because a single record is being written.
    refuse("cannot save the bodyweight of week " + std::to_string(bw.week), e, 0);
  }
  Transaction tx(db);
  write_bodyweight(db, bw.week, date, bw.weight, stamp ? *stamp : now());
  // Row and tombstone change in one transaction. A tombstone left behind with an equal or newer
  // stamp would count as the newer side, and the week would still read as deleted.
  clear_tombstone(db, bodyweight_uid(bw.week));
  tx.commit();
}

void Store::delete_bodyweight(int week) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  const std::string uid = bodyweight_uid(week);
  // A week without a row gets no tombstone, so deleting it twice keeps the first deletion's stamp.
  if (delete_body_row(db, uid)) write_tombstone(db, uid, "bodyweight", now());
  tx.commit();
}

std::vector<BodyWeight> Store::bodyweights() const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT week, date, weight FROM bodyweight ORDER BY week");
  std::vector<BodyWeight> out;
  while (st.step()) {
    BodyWeight bw;
    bw.week = static_cast<int>(st.int64(0));
    auto d = parse_date(st.text(1));
    // One unreadable date fails the whole list instead of silently dropping that week.
    if (!d)
      throw StoreError("unreadable date '" + st.text(1) + "' in the bodyweight of week " + std::to_string(bw.week),
                       SQLITE_MISMATCH);
    bw.date = *d;
    bw.weight = st.real(2);
    out.push_back(bw);
  }
  return out;
}

void Store::set_bodyfat(const BodyFat& bf, std::optional<std::string> stamp) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  const std::string date = iso_date(bf.date);
  try {
    check_bodyfat(bf.month, date, bf.percent, bf.method, bf.weight);
    if (stamp) check_stamp(*stamp);
  } catch (const RecordError& e) {
    refuse("cannot save the body-fat reading of month " + std::to_string(bf.month), e, 0);
  }
  Transaction tx(db);
  write_bodyfat(db, bf.month, date, bf.percent, bf.method, bf.weight, stamp ? *stamp : now());
  clear_tombstone(db, bodyfat_uid(bf.month));
  tx.commit();
}

void Store::delete_bodyfat(int month) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  const std::string uid = bodyfat_uid(month);
  // The delete trigger keeps the old reading, and this tombstone supplies the deletion time that
  // recently_deleted joins on.
  if (delete_body_row(db, uid)) write_tombstone(db, uid, "bodyfat", now());
  tx.commit();
}

std::vector<BodyFat> Store::bodyfats() const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT month, date, percent, method, weight FROM bodyfat ORDER BY month");
  std::vector<BodyFat> out;
  while (st.step()) {
    BodyFat bf;
    bf.month = static_cast<int>(st.int64(0));
    auto d = parse_date(st.text(1));
    if (!d)
      throw StoreError(
          "unreadable date '" + st.text(1) + "' in the body-fat reading of month " + std::to_string(bf.month),
          SQLITE_MISMATCH);
    bf.date = *d;
    bf.percent = st.real(2);
    bf.method = st.text(3);
    // Read as optional, so a reading without a weight stays distinct from a weight of 0.
    bf.weight = st.opt_real(4);
    out.push_back(bf);
  }
  return out;
}

}  // namespace vantorq
