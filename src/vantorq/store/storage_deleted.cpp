// Recently deleted records: the last version of every deleted set, bodyweight
// and body-fat reading, kept on this device for 30 days so that it can be
// restored. Triggers fill the table whenever a row leaves its table and empty
// it when a row of that identity is written again, so every way of deleting
// (a set, a re-saved session, a body record, an incoming deletion) is
// covered. The table is never part of the change feed; a restoration is a
// fresh write of the old identity, which the feed then carries.
// A deleted set brought back under its identity (an undone delete, a restore)
// takes back its old row number while that is free, so it keeps its place in
// the log's order (lift_places, kept as long as its deleted version). A set
// written over while it exists, or a re-saved session, gets a new number.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "vantorq/clock.h"
#include "vantorq/common/change_record.h"
#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"
#include "vantorq/util.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;

namespace {

const char* const DELETED_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS deleted (uid TEXT PRIMARY KEY, kind TEXT NOT NULL, data TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS deleted_keep_lift AFTER DELETE ON lifts
  WHEN OLD.uid IS NOT NULL AND OLD.uid <> '' BEGIN
  INSERT OR REPLACE INTO deleted (uid, kind, data) VALUES (OLD.uid, 'lift', json_object(
    'date', OLD.date, 'exercise', OLD.exercise, 'weight', OLD.weight, 'reps', OLD.reps, 'kind', OLD.kind,
    'note', OLD.note, 'week', OLD.week, 'day', OLD.day, 'set_no', OLD.set_no, 'rpe', OLD.rpe,
    'done', json(CASE WHEN OLD.done THEN 'true' ELSE 'false' END)));
END;
CREATE TRIGGER IF NOT EXISTS deleted_back_lift AFTER INSERT ON lifts BEGIN
  DELETE FROM deleted WHERE uid = NEW.uid;
END;
CREATE TABLE IF NOT EXISTS lift_places (uid TEXT PRIMARY KEY, id INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS lift_place_kept AFTER DELETE ON lifts
  WHEN OLD.uid IS NOT NULL AND OLD.uid <> '' BEGIN
  INSERT OR REPLACE INTO lift_places (uid, id) VALUES (OLD.uid, OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS lift_place_back AFTER INSERT ON lifts
  WHEN NEW.uid IN (SELECT uid FROM lift_places) BEGIN
  UPDATE lifts SET id = (SELECT id FROM lift_places WHERE uid = NEW.uid)
    WHERE id = NEW.id AND NOT EXISTS (SELECT 1 FROM lifts WHERE id = (SELECT id FROM lift_places WHERE uid = NEW.uid));
  DELETE FROM lift_places WHERE uid = NEW.uid;
END;
CREATE TRIGGER IF NOT EXISTS deleted_keep_bw AFTER DELETE ON bodyweight BEGIN
  INSERT OR REPLACE INTO deleted (uid, kind, data) VALUES ('bw:' || OLD.week, 'bodyweight',
    json_object('week', OLD.week, 'date', OLD.date, 'weight', OLD.weight));
END;
CREATE TRIGGER IF NOT EXISTS deleted_back_bw_insert AFTER INSERT ON bodyweight BEGIN
  DELETE FROM deleted WHERE uid = 'bw:' || NEW.week;
END;
CREATE TRIGGER IF NOT EXISTS deleted_back_bw_update AFTER UPDATE ON bodyweight BEGIN
  DELETE FROM deleted WHERE uid = 'bw:' || NEW.week;
END;
CREATE TRIGGER IF NOT EXISTS deleted_keep_bf AFTER DELETE ON bodyfat BEGIN
  INSERT OR REPLACE INTO deleted (uid, kind, data) VALUES ('bf:' || OLD.month, 'bodyfat',
    json_object('month', OLD.month, 'date', OLD.date, 'percent', OLD.percent, 'method', OLD.method,
                'weight', OLD.weight));
END;
CREATE TRIGGER IF NOT EXISTS deleted_back_bf_insert AFTER INSERT ON bodyfat BEGIN
  DELETE FROM deleted WHERE uid = 'bf:' || NEW.month;
END;
CREATE TRIGGER IF NOT EXISTS deleted_back_bf_update AFTER UPDATE ON bodyfat BEGIN
  DELETE FROM deleted WHERE uid = 'bf:' || NEW.month;
END;
)sql";

// The time of a change stamp; nullopt for text that is not one.
std::optional<std::chrono::system_clock::time_point> stamp_time(const std::string& s) {
  int y, mo, d, h, mi, sec;
  long us;
  char tail = 0;
  if (s.size() != 27 ||
      std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6ld%c", &y, &mo, &d, &h, &mi, &sec, &us, &tail) != 8 ||
      tail != 'Z')
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + microseconds(us);
}

void purge(sql::Db& db, const std::string& before) {
  // A kept version without its deletion marker has nothing left to restore over.
  // The row numbers go with the versions (first, so that changes() counts the versions).
  for (const char* table : {"lift_places", "deleted"}) {
    Stmt st(db, std::string("DELETE FROM ") + table +
                    " WHERE uid NOT IN (SELECT uid FROM tombstones) "
                    "OR uid IN (SELECT uid FROM tombstones WHERE updated < ?)");
    st.bind(1, before).run();
  }
}

std::string thirty_days_ago() { return utc_stamp(clock().now() - std::chrono::days(KEEP_DELETED_DAYS)); }

}  // namespace

namespace store_detail {

void forget_lift_place(sql::Db& db, std::string_view uid) {
  Stmt st(db, "DELETE FROM lift_places WHERE uid = ?");
  st.bind(1, uid).run();
}

std::string stamp_after(const std::string& after) {
  std::string stamp = now();
  if (stamp <= after)
    if (auto t = stamp_time(after)) stamp = utc_stamp(*t + std::chrono::microseconds(1));
  return stamp;
}

void keep_deleted_records(sql::Db& db) {
  db.exec(DELETED_SCHEMA);
  purge(db, thirty_days_ago());
}

}  // namespace store_detail

std::vector<DeletedRecord> Store::recently_deleted() const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(),
          "SELECT d.uid, d.kind, t.updated, d.data FROM deleted d JOIN tombstones t ON t.uid = d.uid "
          "WHERE t.updated >= ? ORDER BY t.updated DESC, d.uid");
  st.bind(1, thirty_days_ago());
  std::vector<DeletedRecord> out;
  while (st.step()) {
    DeletedRecord r;
    r.uid = st.text(0);
    r.kind = st.text(1);
    r.deleted_at = st.text(2);
    r.data = nlohmann::ordered_json::parse(st.text(3), nullptr, false);
    if (r.data.is_discarded()) continue;  // a hand-edited row: nothing usable to restore
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> Store::undelete(const std::vector<std::string>& uids) {
  std::vector<ChangeRecord> records;
  std::vector<std::string> restored;
  {
    std::lock_guard lock(mutex_);
    for (const auto& r : recently_deleted()) {
      if (std::find(uids.begin(), uids.end(), r.uid) == uids.end()) continue;
      // A stamp after the deletion's, even when the deletion came from a
      // device whose clock runs ahead, so the restoration wins everywhere.
      std::string stamp = store_detail::stamp_after(r.deleted_at);
      ChangeRecord c = nlohmann::ordered_json::object();
      c["uid"] = r.uid;
      c["kind"] = r.kind;
      c["updated"] = stamp;
      c["deleted"] = false;
      c["data"] = r.data;
      records.push_back(std::move(c));
      restored.push_back(r.uid);
    }
    // Written through the merge, which writes each record with the given
    // identity and stamp and lifts its deletion marker.
    apply(records);
  }
  return restored;
}

int Store::purge_deleted() {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  purge(db, thirty_days_ago());
  const int n = db.changes();
  tx.commit();
  return n;
}

std::optional<std::string> Store::lift_uid(long long id) const {
  std::lock_guard lock(mutex_);
  Stmt st(impl_->conn(), "SELECT uid FROM lifts WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return st.opt_text(0);
}

int Store::delete_records(const std::vector<std::string>& uids) {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  Transaction tx(db);
  int n = 0;
  for (const std::string& uid : uids) {
    const std::string_view body = body_kind_of(uid);
    const std::string kind = body.empty() ? "lift" : std::string(body);
    if (!body.empty()) {
      if (!store_detail::delete_body_row(db, uid)) continue;
    } else {
      Stmt st(db, "DELETE FROM lifts WHERE uid = ?");
      st.bind(1, uid).run();
    }
    if (db.changes() == 0) continue;
    store_detail::write_tombstone(db, uid, kind, now());
    ++n;
  }
  tx.commit();
  return n;
}

std::optional<ChangeRecord> Store::local_record(std::string_view uid, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return store_detail::local_record_of(impl_->conn(), uid, kind);
}

std::vector<std::string> Store::write_over(const std::vector<ChangeRecord>& records) {
  std::vector<std::string> stamps;
  std::lock_guard lock(mutex_);
  // Every record is stamped and checked before any is written.
  struct Write {
    std::string key, value;  // a setting
    ChangeRecord record;     // anything else
    bool skip = false;
  };
  std::vector<Write> writes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ChangeRecord& r = records[i];
    const std::string uid = r.at("uid").get<std::string>();
    const std::string kind = r.at("kind").get<std::string>();
    const std::string stamp = store_detail::stamp_after(_local_updated(uid, kind));
    Write w;
    if (kind == "setting") {
      w.key = uid.substr(std::string_view("setting:").size());
      const auto& data = r.at("data");
      if (data.is_object() && data.contains("value") && data["value"].is_string())
        w.value = data["value"].get<std::string>();
      const SettingKey* k = setting_key(w.key);
      const SettingRule rule = k ? k->rule : SettingRule{};
      if (r.value("deleted", false) && setting_value_problem(rule, w.value)) {
        // Settings are never deleted: a key whose empty value is not allowed
        // goes back to its fixed fallback, or keeps its value when it has none.
        if (k && !setting_value_problem(rule, k->fallback)) w.value = std::string(k->fallback);
        else w.skip = true;
      }
      if (!w.skip) {
        try {
          check_setting_value(w.key, w.value);
        } catch (const RecordError& e) {
          store_detail::refuse("cannot write setting \"" + repair_text(w.key, 40) + "\" back", e, i,
                               "nothing was written");
        }
      }
    } else {
      w.record = r;
      w.record["updated"] = stamp;
      try {
        w.record = normalize_change_record(w.record);
      } catch (const RecordError& e) {
        store_detail::refuse("cannot write " + repair_text(uid, 60) + " back", e, i, "nothing was written");
      }
    }
    writes.push_back(std::move(w));
    stamps.push_back(stamp);
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const Write& w = writes[i];
    if (w.skip) continue;
    if (w.key.empty()) apply(std::vector<ChangeRecord>{w.record});
    else set(w.key, w.value, stamps[i]);
  }
  return stamps;
}

std::string deleted_summary(const DeletedRecord& r) {
  const auto& d = r.data;
  auto num = [&](const char* k) { return d.contains(k) && d[k].is_number() ? fmt_num(d[k].get<double>()) : ""; };
  auto text = [&](const char* k) { return d.contains(k) && d[k].is_string() ? d[k].get<std::string>() : ""; };
  if (r.kind == "lift") {
    std::string s = text("date") + "  " + text("exercise") + "  " + num("weight") + " x " + num("reps");
    if (d.contains("week") && d["week"].is_number() && d.contains("set_no") && d["set_no"].is_number())
      s += "  (wk" + num("week") + " d" + fmt_num(d.value("day", 0) + 1) + " s" + num("set_no") + ")";
    if (d.contains("done") && d["done"] == false) s += "  not done";
    return s;
  }
  if (r.kind == "bodyweight") return "Bodyweight week " + num("week") + "  " + text("date") + "  " + num("weight");
  if (r.kind == "bodyfat") return "Body fat month " + num("month") + "  " + text("date") + "  " + num("percent") + " %";
  return r.uid;
}

}  // namespace vantorq
