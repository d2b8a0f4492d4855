// Rows that older versions stored against today's rules (a note longer than
// its limit, bytes that are not UTF-8, a number out of range, a setting value
// nothing can use) would be left out of every backup and sync. Once per file
// they are brought into line: texts made valid and cut to their limits,
// numbers put back into range, unusable setting values replaced by their
// fallback. Each repaired row gets a fresh stamp, so the repaired version
// travels and wins everywhere; what it held before is kept on this device in
// the table `repaired` (identity, field, original text, stamp of the repair),
// made when the first row is repaired.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "vantorq/common/change_record.h"
#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"
#include "vantorq/util.h"

namespace vantorq::store_detail {

namespace {

using sql::Stmt;

// The file's user_version once its rows keep today's rules.
constexpr long long RULES_VERSION = 1;

class Repairs {
 public:
  Repairs(sql::Db& db, std::string stamp) : db_(db), stamp_(std::move(stamp)) {}
  const std::string& stamp() const { return stamp_; }

  // Records what `field` of `uid` held before the repair.
  void keep(const std::string& uid, const char* field, const std::string& original) {
    if (!made_) {
      db_.exec(
          "CREATE TABLE IF NOT EXISTS repaired (uid TEXT NOT NULL, field TEXT NOT NULL, original TEXT, "
          "repaired TEXT NOT NULL)");
      made_ = true;
    }
    Stmt st(db_, "INSERT INTO repaired (uid, field, original, repaired) VALUES (?, ?, ?, ?)");
    st.bind(1, uid).bind(2, field).bind(3, original).bind(4, stamp_).run();
  }

  // The text made valid; the original kept when it changes.
  std::string text(const std::string& uid, const char* field, const std::string& value, std::size_t max) {
    if (!text_problem(value, max)) return value;
    keep(uid, field, value);
    return repair_text(value, max);
  }

  // The number put into [lo, hi]; a value that is no number becomes lo.
  double number(const std::string& uid, const char* field, double value, double lo, double hi) {
    if (std::isfinite(value) && value >= lo && value <= hi) return value;
    keep(uid, field, std::isfinite(value) ? fmt_num(value) : std::string(std::isnan(value) ? "nan" : "inf"));
    return std::isfinite(value) ? std::min(std::max(value, lo), hi) : lo;
  }

 private:
  sql::Db& db_;
  std::string stamp_;
  bool made_ = false;
};

std::optional<double> opt_real(const Stmt& st, int col) {
  return st.is_null(col) ? std::nullopt : std::optional<double>(st.real(col));
}
std::optional<long long> opt_int(const Stmt& st, int col) {
  return st.is_null(col) ? std::nullopt : std::optional<long long>(st.int64(col));
}

// A text that may have come from a file written by hand: SQLite hands over its bytes.
std::string bytes(const Stmt& st, int col) { return std::string(st.view(col)); }

void repair_lifts(sql::Db& db, Repairs& r) {
  struct Row {
    long long id;
    std::string uid, date, exercise, kind, note;
    double weight;
    long long reps;
    std::optional<long long> week, day, set_no;
    std::optional<double> rpe;
  };
  std::vector<Row> bad;
  std::unordered_set<std::string> taken;
  {
    Stmt st(db,
            "SELECT id, coalesce(uid, ''), date, exercise, kind, note, weight, reps, week, day, set_no, rpe "
            "FROM lifts ORDER BY id");
    while (st.step()) {
      Row row{st.int64(0), bytes(st, 1), bytes(st, 2),   bytes(st, 3),   bytes(st, 4),    bytes(st, 5),
              st.real(6),  st.int64(7),  opt_int(st, 8), opt_int(st, 9), opt_int(st, 10), opt_real(st, 11)};
      taken.insert(row.uid);
      SetFields f{row.date, row.exercise, row.kind, row.note,   row.weight,
                  row.reps, row.week,     row.day,  row.set_no, row.rpe};
      try {
        check_set(row.uid, f);
      } catch (const RecordError&) {
        bad.push_back(std::move(row));
      }
    }
  }
  for (Row& row : bad) {
    const std::string old_uid = row.uid;
    row.exercise = r.text(old_uid, "exercise", row.exercise, MAX_EXERCISE_CHARS);
    if (row.exercise.empty()) {
      r.keep(old_uid, "exercise", row.exercise);
      row.exercise = "Unnamed exercise";
    }
    row.note = r.text(old_uid, "note", row.note, MAX_NOTE_CHARS);
    if (row.kind != "training" && row.kind != "test" && row.kind != "baseline") {
      r.keep(old_uid, "kind", row.kind);
      row.kind = "training";
    }
    row.weight = r.number(old_uid, "weight", row.weight, 0, MAX_WEIGHT);
    row.reps = static_cast<long long>(
        r.number(old_uid, "reps", static_cast<double>(row.reps), 0, static_cast<double>(MAX_REPS)));
    if (row.rpe && !(*row.rpe >= 0 && *row.rpe <= MAX_RPE)) {
      r.keep(old_uid, "rpe", fmt_num(*row.rpe));
      row.rpe.reset();
    }
    // A place outside the programme: the set stays, outside any session.
    if ((row.week && (*row.week < 0 || *row.week > 52)) || (row.day && (*row.day < 0 || *row.day > 2)) ||
        (row.set_no && *row.set_no < 0)) {
      r.keep(old_uid, "session",
             "week " + (row.week ? std::to_string(*row.week) : std::string("-")) + " day " +
                 (row.day ? std::to_string(*row.day) : std::string("-")) + " set " +
                 (row.set_no ? std::to_string(*row.set_no) : std::string("-")));
      row.week.reset();
      row.day.reset();
      row.set_no.reset();
    }
    // The identity follows the set's place and name; one already taken gives way to a random one.
    SetFields f{row.date, row.exercise, row.kind, row.note,   row.weight,
                row.reps, row.week,     row.day,  row.set_no, row.rpe};
    auto valid = [&](const std::string& uid) {
      try {
        check_set(uid, f);
        return true;
      } catch (const RecordError&) {
        return false;
      }
    };
    if (!valid(row.uid)) {
      std::string uid;
      if (row.week && row.set_no && *row.set_no != 0)
        uid = set_uid(static_cast<int>(*row.week), static_cast<int>(row.day.value_or(0)), row.exercise,
                      static_cast<int>(*row.set_no));
      if (uid.empty() || taken.count(uid)) {
        do uid = random_uid();
        while (taken.count(uid));
      }
      taken.insert(uid);
      row.uid = uid;
    }
    if (!valid(row.uid)) continue;  // an unreadable date: nothing here can mend it
    Stmt up(db,
            "UPDATE lifts SET uid = ?, exercise = ?, kind = ?, note = ?, weight = ?, reps = ?, week = ?, day = ?, "
            "set_no = ?, rpe = ?, updated = ? WHERE id = ?");
    up.bind(1, row.uid)
        .bind(2, row.exercise)
        .bind(3, row.kind)
        .bind(4, row.note)
        .bind(5, row.weight)
        .bind(6, row.reps)
        .bind(7, row.week)
        .bind(8, row.day)
        .bind(9, row.set_no)
        .bind(10, row.rpe)
        .bind(11, r.stamp())
        .bind(12, row.id)
        .run();
    if (row.uid != old_uid) r.keep(row.uid, "uid", old_uid);
  }
}

void repair_body(sql::Db& db, Repairs& r) {
  {
    std::vector<std::pair<long long, double>> fix;
    Stmt st(db, "SELECT week, weight FROM bodyweight");
    while (st.step()) {
      const double w = st.real(1);
      if (!(std::isfinite(w) && w >= 0 && w <= MAX_WEIGHT)) fix.emplace_back(st.int64(0), w);
    }
    for (const auto& [week, w] : fix) {
      const double repaired = r.number(bodyweight_uid(static_cast<int>(week)), "weight", w, 0, MAX_WEIGHT);
      Stmt up(db, "UPDATE bodyweight SET weight = ?, updated = ? WHERE week = ?");
      up.bind(1, repaired).bind(2, r.stamp()).bind(3, week).run();
    }
  }
  struct Fat {
    long long month;
    double percent;
    std::string method;
    std::optional<double> weight;
  };
  std::vector<Fat> fix;
  {
    Stmt st(db, "SELECT month, percent, method, weight FROM bodyfat");
    while (st.step()) {
      Fat f{st.int64(0), st.real(1), bytes(st, 2), opt_real(st, 3)};
      const bool weight_ok = !f.weight || (std::isfinite(*f.weight) && *f.weight >= 0 && *f.weight <= MAX_WEIGHT);
      if (!(std::isfinite(f.percent) && f.percent >= 0 && f.percent <= 100) || !weight_ok ||
          text_problem(f.method, MAX_METHOD_CHARS))
        fix.push_back(std::move(f));
    }
  }
  for (Fat& f : fix) {
    const std::string uid = bodyfat_uid(static_cast<int>(f.month));
    f.percent = r.number(uid, "percent", f.percent, 0, 100);
    f.method = r.text(uid, "method", f.method, MAX_METHOD_CHARS);
    if (f.weight && !(std::isfinite(*f.weight) && *f.weight >= 0 && *f.weight <= MAX_WEIGHT)) {
      r.keep(uid, "weight", std::isfinite(*f.weight) ? fmt_num(*f.weight) : "not a number");
      f.weight.reset();
    }
    Stmt up(db, "UPDATE bodyfat SET percent = ?, method = ?, weight = ?, updated = ? WHERE month = ?");
    up.bind(1, f.percent).bind(2, f.method).bind(3, f.weight).bind(4, r.stamp()).bind(5, f.month).run();
  }
}

void repair_settings(sql::Db& db, Repairs& r) {
  std::vector<std::pair<std::string, std::string>> bad;
  {
    Stmt st(db, "SELECT key, value FROM settings");
    while (st.step()) {
      std::string key = bytes(st, 0), value = bytes(st, 1);
      const SettingKey* k = setting_key(key);
      if (setting_value_problem(k ? k->rule : SettingRule{}, value)) bad.emplace_back(std::move(key), value);
    }
  }
  for (const auto& [key, value] : bad) {
    const SettingKey* k = setting_key(key);
    const SettingRule rule = k ? k->rule : SettingRule{};
    std::optional<std::string> repaired;
    if (rule.type == SettingRule::Type::text) repaired = repair_text(value, rule.max_chars);
    else if (k && !setting_value_problem(rule, k->fallback)) repaired = std::string(k->fallback);
    else if (!setting_value_problem(rule, "")) repaired = std::string();
    r.keep("setting:" + key, "value", value);
    if (repaired) {
      Stmt up(db, "UPDATE settings SET value = ?, updated = ? WHERE key = ?");
      up.bind(1, *repaired).bind(2, r.stamp()).bind(3, key).run();
    } else {
      // No value of this key stands for "not set" (a start date): the key goes, as if never set.
      Stmt del(db, "DELETE FROM settings WHERE key = ?");
      del.bind(1, key).run();
    }
  }
}

}  // namespace

bool rows_repaired(sql::Db& db) {
  Stmt st(db, "PRAGMA user_version");
  return st.step() && st.int64(0) >= RULES_VERSION;
}

void repair_rows(sql::Db& db) {
  if (rows_repaired(db)) return;
  Repairs r(db, now());
  repair_lifts(db, r);
  repair_body(db, r);
  repair_settings(db, r);
  db.exec("PRAGMA user_version = " + std::to_string(RULES_VERSION));
}

}  // namespace vantorq::store_detail
