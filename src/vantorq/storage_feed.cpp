// The store's change feed: every record with its identity and stamp, merging
// records from another copy or the cloud, and the JSON export of the whole store.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "vantorq/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;
using namespace store_detail;

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The members go in as uid, kind, updated, deleted, data, and ordered_json keeps that order for
// callers that walk the record; write_json sorts them again for the export.
ChangeRecord make_record(std::string uid, std::string kind, std::string updated, bool deleted, ojson data) {
  ChangeRecord r = ojson::object();
  r["uid"] = std::move(uid);
  r["kind"] = std::move(kind);
  r["updated"] = std::move(updated);
  r["deleted"] = deleted;
  r["data"] = std::move(data);
  return r;
}

// A NULL column becomes a JSON null, which opt_int and opt_num read back as unset, so an empty
// column survives a round trip.
ojson opt_int_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.int64(col)); }
ojson opt_real_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.real(col)); }

// The whole number after a "bw:"/"bf:" prefix.
std::optional<int> identity_number(std::string_view uid) {
  // Nothing follows the three-character prefix here, so there is no number; "bw:12" passes and
  // gives 12. The kind, not the prefix, later picks the table.
  if (uid.size() <= 3) return std::nullopt;
  auto n = parse_int(uid.substr(3));
  // The range is tested before the cast, which would otherwise turn an oversized number into a
  // different week or month.
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

// Gives the newer of the tombstone's stamp and the live row's, or an empty string when neither
// exists, so that any non-empty incoming stamp wins. Stamps are compared as text, so their format
// must sort in time order. The caller holds the store's lock.
std::string local_stamp(sql::Db& db, std::string_view uid, std::string_view kind) {
  std::string best;
  {
    Stmt st(db, "SELECT updated FROM tombstones WHERE uid = ?");
    st.bind(1, uid);
    if (st.step()) best = st.text(0);
  }
  auto take = [&](Stmt& st) {
    if (st.step()) best = std::max(best, st.text(0));
  };
  if (kind == "lift") {
    Stmt st(db, "SELECT updated FROM lifts WHERE uid = ?");
    st.bind(1, uid);
    take(st);
  } else if (kind == "bodyweight" || kind == "bodyfat") {
    auto n = identity_number(uid);
    // apply() refuses such an identity before it gets here, so this exception can only come out
    // through _local_updated.
    if (!n) throw std::invalid_argument("identity '" + std::string(uid) + "' does not end in a whole number");
    Stmt st(db, kind == "bodyweight" ? "SELECT updated FROM bodyweight WHERE week = ?"
                                     : "SELECT updated FROM bodyfat WHERE month = ?");
    st.bind(1, *n);
    take(st);
  } else {
    Stmt st(db, "SELECT updated FROM settings WHERE key = ?");
    // Skips the eight characters of "setting:", so "setting:units" looks up the key "units".
    st.bind(1, uid.size() > 8 ? uid.substr(8) : std::string_view{});
    take(st);
  }
  return best;
}

// ---- reading one incoming record ----

struct BadMember {
  // Path as the sender sees it, such as "data.reps"; empty when the fault is in the record as a
  // whole.
  std::string member;
  std::string why;
};

// Null means the member is absent; a member holding JSON null still gives a pointer, so callers
// test is_null as well. The pointer leads into obj and lasts only as long as obj is unchanged.
const json* member(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Only absence is refused here. A JSON null passes and is left to the caller's type test, which
// setting_text accepts and the others reject.
const json& required(const json& obj, const char* name, const std::string& prefix) {
  const json* v = member(obj, name);
  if (!v) throw BadMember{prefix + name, "missing"};
  return *v;
}

std::string req_text(const json& obj, const char* name, const std::string& prefix = {}) {
  const json& v = required(obj, name, prefix);
  if (!v.is_string()) throw BadMember{prefix + name, "not a string"};
  return v.get<std::string>();
}

// Takes any number that is whole and fits an int, however the JSON stored it: 5 and 5.0 both give
// 5, while 5.5, true and "5" give nothing.
std::optional<int> as_int(const json& v) {
  double d;
  // Unsigned must be tested first, because is_number_integer is true for it too:
  // 18446744073709551615 read as a signed 64-bit value would become -1 and pass the range test
  // below.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
    return static_cast<int>(i);
  }
  if (!v.is_number_float()) return std::nullopt;
  d = v.get<double>();
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // range also has to come before the cast to long long, which is undefined for values that don't
  // fit. The cast drops the fraction: 8.5 becomes 8, differs from d and is refused.
  if (!(d >= INT32_MIN && d <= INT32_MAX) || d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
  return static_cast<int>(d);
}

int req_int(const json& obj, const char* name) {
  auto n = as_int(required(obj, name, "data."));
  if (!n) throw BadMember{std::string("data.") + name, "not a whole number"};
  return *n;
}

double req_num(const json& obj, const char* name) {
  const json& v = required(obj, name, "data.");
  if (!v.is_number()) throw BadMember{std::string("data.") + name, "not a number"};
  return v.get<double>();
}

// Absent and null both mean unset, but a value of the wrong type still throws, so bad data is
// reported rather than dropped.
std::optional<int> opt_int(const json& obj, const char* name) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return std::nullopt;
  auto n = as_int(*v);
  if (!n) throw BadMember{std::string("data.") + name, "not a whole number or null"};
  return n;
}

std::optional<double> opt_num(const json& obj, const char* name) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) throw BadMember{std::string("data.") + name, "not a number or null"};
  return v->get<double>();
}

// The fallback stands in for an absent or null member only; an empty string sent on purpose is
// kept.
std::string opt_text(const json& obj, const char* name, std::string fallback) {
  const json* v = member(obj, name);
  if (!v || v->is_null()) return fallback;
  if (!v->is_string()) throw BadMember{std::string("data.") + name, "not a string"};
  return v->get<std::string>();
}

Date req_date(const json& obj) {
  std::string text = req_text(obj, "date", "data.");
  auto d = parse_date(text);
  // The length test holds the text to the full ten characters, whatever other lengths parse_date
  // may take.
  if (!d || text.size() != 10) throw BadMember{"data.date", "not a YYYY-MM-DD date"};
  return *d;
}

// Any number but zero counts as true, and null as false. An absent member never reaches this:
// merge_one then leaves the LogEntry's own default.
bool flag(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_null()) return false;
  throw BadMember{"data.done", "not true or false"};
}

// Settings are stored as text, so other values are kept as compact JSON: true becomes "true" and
// 2.5 becomes "2.5". The replace handler keeps dump from throwing on invalid UTF-8.
std::string setting_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One merge step, already checked against the local stamp, inside the
// record's transaction. Throws BadMember before anything is written.
void merge_one(sql::Db& db, const json& rec, const std::string& uid, const std::string& kind,
               const std::string& updated, std::optional<int> number) {
  bool deleted = false;
  if (const json* d = member(rec, "deleted"); d && !d->is_null()) {
    if (!d->is_boolean()) throw BadMember{"deleted", "not true or false"};
    deleted = d->get<bool>();
  }
  // Stands in for absent or null data: a deletion needs none, and a live record then fails with
  // its first required member reported missing.
  static const json empty = json::object();
  const json* data = &empty;
  if (const json* d = member(rec, "data"); d && !d->is_null()) {
    if (!d->is_object()) throw BadMember{"data", "not an object"};
    data = d;
  }

  if (deleted) {
    if (kind == "lift") {
      Stmt st(db, "DELETE FROM lifts WHERE uid = ?");
      st.bind(1, uid).run();
    } else if (kind == "bodyweight" || kind == "bodyfat") {
      Stmt st(db, kind == "bodyweight" ? "DELETE FROM bodyweight WHERE week = ?" : "DELETE FROM bodyfat WHERE month = ?");
      // The number is set here, since apply() fills it for both these kinds or refuses the record.
      st.bind(1, *number).run();
    }
    // The tombstone is given the sender's stamp, not the local time, so that local_stamp weighs
    // later arrivals against the moment of the deletion.
    write_tombstone(db, uid, kind, updated);
    return;
  }

  const json& d = *data;
  if (kind == "lift") {
    // Every member is read into e before insert_lift is called, so a bad one among them leaves the
    // table untouched.
    LogEntry e;
    e.date = req_date(d);
    e.exercise = req_text(d, "exercise", "data.");
    e.weight = req_num(d, "weight");
    e.reps = req_int(d, "reps");
    e.kind = opt_text(d, "kind", "training");
    e.note = opt_text(d, "note", "");
    e.week = opt_int(d, "week");
    e.day = opt_int(d, "day");
    e.set_no = opt_int(d, "set_no");
    e.rpe = opt_num(d, "rpe");
    if (const json* v = member(d, "done")) e.done = flag(*v);
    insert_lift(db, e, uid, updated);
  } else if (kind == "bodyweight") {
    int week = req_int(d, "week");
    Date date = req_date(d);
    double weight = req_num(d, "weight");
    Stmt st(db,
            "INSERT INTO bodyweight (week, date, weight, updated) VALUES (?, ?, ?, ?) ON CONFLICT(week) DO UPDATE "
            "SET date = excluded.date, weight = excluded.weight, updated = excluded.updated");
    // The sender's stamp is stored unchanged. If the same record comes back from another copy, its
    // stamp is equal, not newer, and it is skipped instead of circulating forever.
    st.bind(1, week).bind(2, iso_date(date)).bind(3, weight).bind(4, updated).run();
    // A tombstone left under this identity would still be reported by changes() beside the new
    // row.
    clear_tombstone(db, uid);
  } else if (kind == "bodyfat") {
    int month = req_int(d, "month");
    Date date = req_date(d);
    double percent = req_num(d, "percent");
    std::string method = req_text(d, "method", "data.");
    // Null is a real value here: the upsert writes it over a weight stored earlier.
    std::optional<double> weight = opt_num(d, "weight");
    Stmt st(db,
            "INSERT INTO bodyfat (month, date, percent, method, weight, updated) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(month) DO UPDATE SET date = excluded.date, percent = excluded.percent, "
            "method = excluded.method, weight = excluded.weight, updated = excluded.updated");
    st.bind(1, month).bind(2, iso_date(date)).bind(3, percent).bind(4, method).bind(5, weight).bind(6, updated).run();
    clear_tombstone(db, uid);
  } else if (kind == "setting") {
    std::string key = req_text(d, "key", "data.");
    std::string value = setting_text(required(d, "value", "data."));
    // Tested after both members are read, so a malformed record is refused even when its key isn't
    // synced.
    if (!is_synced_setting(key)) return;
    Stmt st(db,
            "INSERT INTO settings (key, value, updated) VALUES (?, ?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated = excluded.updated");
    st.bind(1, key).bind(2, value).bind(3, updated).run();
  }
  // Any other kind: nothing to write.
}

// ---- writing JSON in the export form ----

void write_string(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  auto u16 = [&](unsigned cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
  };
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7f) u16(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; a malformed byte becomes U+FFFD.
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // These bytes pass the 0xE0 test above as three-byte leads, so they are ruled out here.
    if (c >= 0xF5) len = 0;
    // Drops the length bits of the lead byte; the loop then adds six bits a byte. C3 A9 starts as
    // 3 and becomes (3 << 6) | 0x29 = 0xE9.
    unsigned cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    // A sequence cut off by the end of the string fails here, which keeps the loop from reading
    // past it.
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Well-formed bytes can still spell no valid character: an overlong form (E0 80 80 decodes to
    // 0), a surrogate half, or a value above 0x10FFFF.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      u16(0xFFFD);
      // Moves on by one byte only, so what follows is tried afresh: E2 82 41 gives two replacement
      // characters and then "A", which isn't swallowed.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u16(0xD800 + (cp >> 10));
      u16(0xDC00 + (cp & 0x3FF));
    } else {
      u16(cp);
    }
    i += static_cast<size_t>(len);
  }
  out += '"';
}

void write_json(std::string& out, const ojson& v) {
  if (v.is_object()) {
    // Sorting pointers avoids copying keys and nested values; they stay valid because v isn't
    // changed during the call.
    std::vector<std::pair<const std::string*, const ojson*>> items;
    for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
    // Byte order of the keys makes the text independent of the order in which members were added:
    // a record comes out as data, deleted, kind, uid, updated.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    out += '{';
    for (size_t k = 0; k < items.size(); ++k) {
      if (k) out += ", ";
      write_string(out, *items[k].first);
      out += ": ";
      write_json(out, *items[k].second);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (size_t k = 0; k < v.size(); ++k) {
      if (k) out += ", ";
      write_json(out, v[k]);
    }
    out += ']';
  } else if (v.is_string()) {
    write_string(out, v.get_ref<const std::string&>());
  } else {
    // Numbers, booleans and null. A real keeps its decimal point, so 80.0 is written as 80.0 and
    // an integer 80 as 80.
    out += v.dump();
  }
}

}  // namespace

std::vector<ChangeRecord> Store::changes(std::optional<std::string> since) const {
  // Held across all five queries, so no other user of this Store can change a record between one
  // table and the next.
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  // An empty bound sorts before every non-empty stamp, so without `since` all stamped rows are
  // sent. The comparison is strict: a record stamped exactly `since` is left out.
  const std::string bound = since.value_or("");
  std::vector<ChangeRecord> out;
  {
    Stmt st(db,
            "SELECT uid, updated, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done "
            "FROM lifts WHERE updated > ? ORDER BY id");
    st.bind(1, bound);
    while (st.step()) {
      // Column numbers follow the SELECT list above, and member names must match those merge_one
      // reads; a new column needs both changed.
      ojson d = ojson::object();
      d["date"] = st.text(2);
      d["exercise"] = st.text(3);
      d["weight"] = st.real(4);
      d["reps"] = st.int64(5);
      d["kind"] = st.text(6);
      d["note"] = st.text(7);
      d["week"] = opt_int_json(st, 8);
      d["day"] = opt_int_json(st, 9);
      d["set_no"] = opt_int_json(st, 10);
      d["rpe"] = opt_real_json(st, 11);
      d["done"] = st.int64(12) != 0;
      out.push_back(make_record(st.text(0), "lift", st.text(1), false, std::move(d)));
    }
  }
  {
    Stmt st(db, "SELECT week, date, weight, updated FROM bodyweight WHERE updated > ? ORDER BY week");
    st.bind(1, bound);
    while (st.step()) {
      ojson d = ojson::object();
      d["week"] = st.int64(0);
      d["date"] = st.text(1);
      d["weight"] = st.real(2);
      // The table has no identity column, so one is made from its key: week 12 gives "bw:12",
      // which identity_number turns back into 12.
      out.push_back(make_record("bw:" + std::to_string(st.int64(0)), "bodyweight", st.text(3), false, std::move(d)));
    }
  }
  {
    Stmt st(db,
            "SELECT month, date, percent, method, weight, updated FROM bodyfat WHERE updated > ? ORDER BY month");
    st.bind(1, bound);
    while (st.step()) {
      ojson d = ojson::object();
      d["month"] = st.int64(0);
      d["date"] = st.text(1);
      d["percent"] = st.real(2);
      d["method"] = st.text(3);
      d["weight"] = opt_real_json(st, 4);
      out.push_back(make_record("bf:" + std::to_string(st.int64(0)), "bodyfat", st.text(5), false, std::move(d)));
    }
  }
  {
    Stmt st(db, "SELECT key, value, updated FROM settings WHERE updated > ? ORDER BY key");
    st.bind(1, bound);
    while (st.step()) {
      std::string key = st.text(0);
      // The same test as in merge_one, so a setting that isn't synced neither leaves this store
      // nor enters it.
      if (!is_synced_setting(key)) continue;
      ojson d = ojson::object();
      d["key"] = key;
      d["value"] = st.text(1);
      out.push_back(make_record("setting:" + key, "setting", st.text(2), false, std::move(d)));
    }
  }
  {
    // Deletions come after all live records, in no fixed order, with null data that merge_one
    // takes as empty.
    Stmt st(db, "SELECT uid, kind, updated FROM tombstones WHERE updated > ?");
    st.bind(1, bound);
    while (st.step()) out.push_back(make_record(st.text(0), st.text(1), st.text(2), true, nullptr));
  }
  return out;
}

std::string Store::_local_updated(std::string_view uid, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return local_stamp(impl_->conn(), uid, kind);
}

// Each record is its own transaction. The first bad one ends the run with a MergeError, while
// those before it stay committed; sending the whole list again is harmless, since equal stamps are
// skipped.
int Store::apply(const nlohmann::json& records) {
  if (!records.is_array()) throw MergeError("change records must be a JSON array", 0, "", 0);
  int count = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const json& rec = records[i];
    // The message counts from 1 but MergeError's index from 0: the first record is "change record
    // 1" with index 0.
    const std::string where = "change record " + std::to_string(i + 1);
    try {
      if (!rec.is_object()) throw BadMember{"", "not an object"};
      std::string uid = req_text(rec, "uid");
      std::string kind = req_text(rec, "kind");
      std::string updated = req_text(rec, "updated");
      std::optional<int> number;
      if (kind == "bodyweight" || kind == "bodyfat") {
        number = identity_number(uid);
        if (!number) throw BadMember{"uid", "does not end in a whole number"};
      }
      // The comparison and the write form one transaction, under the lock.
      std::lock_guard lock(mutex_);
      sql::Db& db = impl_->conn();
      // Declared after the lock and so destroyed before it: the transaction ends while the lock is
      // still held, also when an exception leaves the block.
      Transaction tx(db);
      if (updated > local_stamp(db, uid, kind)) {  // else the local side is as new or newer
        merge_one(db, rec, uid, kind, updated, number);
        // Counts records whose stamp won, including those merge_one accepts without writing, such
        // as a setting that isn't synced.
        ++count;
      }
      tx.commit();
    } catch (const BadMember& b) {
      std::string msg = where + ": ";
      // Gives, for example, change record 3: member "data.reps" is not a whole number, or just the
      // reason when no member is named.
      msg += b.member.empty() ? b.why : "member \"" + b.member + "\" is " + b.why;
      throw MergeError(msg, i, b.member, count);
    }
  }
  return count;
}

// The conversion loses the order of members, which merging never looks at.
int Store::apply(const nlohmann::ordered_json& records) { return apply(nlohmann::json(records)); }

int Store::apply(const std::vector<ChangeRecord>& records) { return apply(nlohmann::json(ojson(records))); }

// Takes no lock itself; changes() does, and the text is then built from its copy. Tombstones are
// included, and an empty store gives [].
std::string Store::dump() const {
  std::vector<ChangeRecord> all = changes();
  std::string out = "[";
  for (size_t k = 0; k < all.size(); ++k) {
    if (k) out += ", ";
    write_json(out, all[k]);
  }
  out += ']';
  return out;
}

}  // namespace vantorq
