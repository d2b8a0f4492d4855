// Logged sets: reading them, adding, deleting, and replacing one session's
// sets; the insert statements that imports and merges share.
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;

namespace {

const char* const LIFT_COLUMNS = "id, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done";

// Reads the row into `e` (a fresh entry), its texts where SQLite holds them:
// a short text (an exercise name, a kind, an empty note) then costs no
// allocation of its own.
void read_lift(const Stmt& st, LogEntry& e) {
  e.id = st.int64(0);
  const std::string_view date = st.view(1);
  auto d = parse_date(date);
  if (!d)
    throw StoreError("unreadable date '" + std::string(date) + "' in set " + std::to_string(*e.id), SQLITE_MISMATCH);
  e.date = *d;
  e.exercise = st.view(2);
  e.weight = st.real(3);
  e.reps = static_cast<int>(st.int64(4));
  e.kind = st.view(5);
  e.note = st.view(6);
  if (!st.is_null(7)) e.week = static_cast<int>(st.int64(7));
  if (!st.is_null(8)) e.day = static_cast<int>(st.int64(8));
  if (!st.is_null(9)) e.set_no = static_cast<int>(st.int64(9));
  e.rpe = st.opt_real(10);
  e.done = st.int64(11) != 0;
}

}  // namespace

namespace store_detail {

std::optional<std::string> derived_uid(const LogEntry& e) {
  if (e.week && e.set_no && *e.set_no != 0) return set_uid(*e.week, e.day.value_or(0), e.exercise, *e.set_no);
  return std::nullopt;
}

std::string lift_insert_sql(std::string_view verb, std::size_t rows) {
  const std::string_view columns = LIFT_INSERT_COLUMNS;
  const std::string_view row = columns.substr(columns.find("VALUES ") + 7);
  std::string sql;
  sql.reserve(verb.size() + 8 + columns.size() + rows * (row.size() + 2));
  sql.append(verb).append(" lifts ").append(columns);
  for (std::size_t i = 1; i < rows; ++i) sql.append(", ").append(row);
  return sql;
}

void bind_lift(sql::Stmt& st, int first, const LogEntry& entry, const std::string& date, const std::string& uid,
               const std::string& stamp) {
  bind_lift_columns(st, first, entry, date, entry.done, uid, stamp);
}

void run_lift_insert(sql::Stmt& st, const LogEntry& entry, const std::string& uid, const std::string& stamp) {
  const std::string date = iso_date(entry.date);
  bind_lift(st, 1, entry, date, uid, stamp);
  st.run();
}

LogEntry insert_lift(sql::Db& db, const LogEntry& entry, std::optional<std::string> uid,
                     std::optional<std::string> stamp) {
  std::string id;
  if (uid) id = std::move(*uid);
  else if (auto derived = derived_uid(entry)) id = std::move(*derived);
  else id = random_uid();
  const std::string date = iso_date(entry.date);
  check_entry(entry, date, id);
  {
    Stmt del(db, "DELETE FROM lifts WHERE uid = ?");
    del.bind(1, id).run();
    // A set written over is a new version: it gets a new row number, as any
    // write does; only a set brought back after its deletion takes its old one.
    if (db.changes() > 0) forget_lift_place(db, id);
  }
  clear_tombstone(db, id);
  Stmt ins(db, std::string("INSERT INTO lifts ") + LIFT_INSERT_COLUMNS);
  run_lift_insert(ins, entry, id, stamp ? *stamp : now());
  LogEntry out = entry;
  // The row may have taken back the number it had before (lift_places), so it is read, not assumed.
  Stmt row(db, "SELECT id FROM lifts WHERE uid = ?");
  row.bind(1, id);
  out.id = row.step() ? row.int64(0) : db.last_insert_rowid();
  return out;
}

void create_best_indexes(sql::Db& db) {
  db.exec("CREATE INDEX IF NOT EXISTS lifts_best ON lifts(exercise, reps, weight DESC, date) WHERE done");
  db.exec("CREATE INDEX IF NOT EXISTS lifts_baseline ON lifts(kind) WHERE kind = 'baseline'");
}

void drop_best_indexes(sql::Db& db) {
  db.exec("DROP INDEX IF EXISTS lifts_best");
  db.exec("DROP INDEX IF EXISTS lifts_baseline");
}

}  // namespace store_detail

using namespace store_detail;

LogEntry Store::add_lift(const LogEntry& entry) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  LogEntry out;
  try {
    out = insert_lift(db, entry, std::nullopt, std::nullopt);
  } catch (const RecordError& e) {
    refuse("cannot save the set (" + set_label(entry) + ")", e, 0);
  }
  tx.commit();
  return out;
}

void Store::delete_lift(long long id) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  std::optional<std::string> uid;
  {
    Stmt st(db, "SELECT uid FROM lifts WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return;
    uid = st.opt_text(0);
  }
  Stmt del(db, "DELETE FROM lifts WHERE id = ?");
  del.bind(1, id).run();
  if (uid && !uid->empty()) write_tombstone(db, *uid, "lift", now());
  tx.commit();
}

std::vector<LogEntry> Store::lifts() const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  // Rows come in row-id order, which spares the engine sorting whole rows; a
  // stable sort by date then gives the order by date, then by row id. Sets
  // are mostly written in date order, so the sort usually finds nothing to do.
  std::vector<LogEntry> rows;
  {
    Stmt count(db, "SELECT count(*) FROM lifts");
    if (count.step()) rows.reserve(static_cast<size_t>(count.int64(0)));
  }
  // (day number, position) pairs: sorting them stays within one small array.
  std::vector<std::pair<int, std::uint32_t>> keys;
  keys.reserve(rows.capacity());
  bool in_order = true;
  Stmt st(db, std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts ORDER BY id");
  while (st.step()) {
    read_lift(st, rows.emplace_back());
    const int day = std::chrono::sys_days(rows.back().date).time_since_epoch().count();
    if (!keys.empty() && day < keys.back().first) in_order = false;
    keys.emplace_back(day, static_cast<std::uint32_t>(keys.size()));
  }
  if (in_order) return rows;
  std::sort(keys.begin(), keys.end());  // the position breaks ties: stable
  // Puts every row in its place by following the permutation's cycles: no
  // second list of rows (fresh pages of memory cost more than the moves).
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    if (keys[i].second == i) continue;
    LogEntry held = std::move(rows[i]);
    std::uint32_t at = i;
    while (keys[at].second != i) {
      const std::uint32_t from = keys[at].second;
      rows[at] = std::move(rows[from]);
      keys[at].second = at;
      at = from;
    }
    rows[at] = std::move(held);
    keys[at].second = at;
  }
  return rows;
}

namespace {

// Heavier than `best`, or as heavy and earlier in log order.
bool beats(const LogEntry& e, const LogEntry& best) {
  if (e.weight != best.weight) return e.weight > best.weight;
  return e.date < best.date || (e.date == best.date && *e.id < *best.id);
}

// The done sets by exercise and reps, each group's heaviest first, then by
// date (dates are kept as YYYY-MM-DD, so their text sorts as they do), then
// by row id. With the index lifts_best, one seek per group finds its first
// set and the sets between are never read; without it (a file not yet
// brought up to date, or on read-only media), one sorted pass reads them all.
const std::string DONE_BY_GROUP =
    std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts WHERE done ORDER BY exercise, reps, weight DESC, date, id";
const std::string FIRST_OF_GROUP_FROM = std::string("SELECT ") + LIFT_COLUMNS +
                                        " FROM lifts WHERE done AND (exercise, reps) >= (?1, ?2) "
                                        "ORDER BY exercise, reps, weight DESC, date, id LIMIT 1";

}  // namespace

std::vector<LogEntry> Store::best_sets(const std::vector<std::string_view>& any_reps) const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  std::vector<LogEntry> out;
  {
    Stmt st(db, std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts WHERE kind = 'baseline'");
    while (st.step()) read_lift(st, out.emplace_back());
  }
  std::vector<std::optional<LogEntry>> any_best(any_reps.size());
  {
    const bool indexed = Stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'lifts_best'").step();
    Stmt first(db, DONE_BY_GROUP);
    std::optional<Stmt> next;
    if (indexed) next.emplace(db, FIRST_OF_GROUP_FROM);
    std::string name;
    long long reps = 0;
    bool any = false;
    for (Stmt* st = &first; st->step();) {
      if (any && st->int64(4) == reps && st->view(2) == name) continue;  // not its group's first
      any = true;
      LogEntry e;
      read_lift(*st, e);
      reps = st->int64(4);
      name = e.exercise;
      // The group's heaviest set counts when it has weight and reps; when it
      // has not, no set of the group does.
      const auto at = std::find(any_reps.begin(), any_reps.end(), name);
      if (at != any_reps.end()) {
        std::optional<LogEntry>& best = any_best[static_cast<std::size_t>(at - any_reps.begin())];
        if (!best || beats(e, *best)) best = e;
      }
      if (e.weight > 0 && reps > 0) out.push_back(std::move(e));
      if (next) {
        next->reset();
        // Reps are whole numbers: the next group starts at (name, reps + 1) or
        // later, where the seek lands without stepping over this group's sets
        // (a real, so that no count of reps overflows).
        next->bind(1, name).bind(2, static_cast<double>(reps) + 1);
        st = &*next;
      }
    }
  }
  for (auto& best : any_best)
    if (best) out.push_back(std::move(*best));
  // Each set once (a baseline can be a best too), by date then row id.
  std::sort(out.begin(), out.end(), [](const LogEntry& a, const LogEntry& b) {
    return a.date < b.date || (a.date == b.date && *a.id < *b.id);
  });
  out.erase(std::unique(out.begin(), out.end(), [](const LogEntry& a, const LogEntry& b) { return *a.id == *b.id; }),
            out.end());
  return out;
}

std::array<long long, 2> Store::data_version() const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Stmt st(db, "PRAGMA data_version");
  st.step();
  return {st.int64(0), static_cast<long long>(sqlite3_total_changes64(db.handle()))};
}

std::vector<LogEntry> Store::workout(int week, int day) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(),
          std::string("SELECT ") + LIFT_COLUMNS + " FROM lifts WHERE week = ? AND day = ? ORDER BY date, id");
  st.bind(1, week).bind(2, day);
  std::vector<LogEntry> out;
  while (st.step()) read_lift(st, out.emplace_back());
  return out;
}

std::vector<LogEntry> Store::save_workout(int week, int day, const std::vector<LogEntry>& entries) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->writable();
  Transaction tx(db);
  std::vector<std::string> old_uids;
  {
    Stmt st(db, "SELECT uid FROM lifts WHERE week = ? AND day = ? ORDER BY id");
    st.bind(1, week).bind(2, day);
    while (st.step()) old_uids.push_back(st.text(0));
  }
  {
    Stmt del(db, "DELETE FROM lifts WHERE week = ? AND day = ?");
    del.bind(1, week).bind(2, day).run();
  }
  for (const std::string& uid : old_uids) forget_lift_place(db, uid);
  std::vector<LogEntry> saved;
  saved.reserve(entries.size());
  std::unordered_set<std::string> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    LogEntry e = entries[i];
    e.week = week;
    e.day = day;
    if (auto uid = store_detail::derived_uid(e)) kept.insert(*uid);
    try {
      saved.push_back(insert_lift(db, e, std::nullopt, std::nullopt));
    } catch (const RecordError& err) {
      refuse("cannot save set " + std::to_string(i + 1) + " of " + std::to_string(entries.size()) + " (" +
                 set_label(e) + ")",
             err, i, "nothing of the session was saved");
    }
  }
  for (const std::string& uid : old_uids)
    if (!uid.empty() && !kept.count(uid)) write_tombstone(db, uid, "lift", now());
  tx.commit();
  return saved;
}

}  // namespace vantorq
