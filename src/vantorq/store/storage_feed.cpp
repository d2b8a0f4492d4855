// The store's change feed: every record with its identity and stamp, merging
// records from another copy or the cloud, and the JSON export of the whole store.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "vantorq/common/change_record.h"
#include "vantorq/common/sqlite_db.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"

namespace vantorq {

using sql::Stmt;
using sql::Transaction;
using namespace store_detail;

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Builds the common envelope. A live row puts an object in data, while the tombstone readers pass
// null together with deleted set to true.
ChangeRecord make_record(std::string uid, std::string kind, std::string updated, bool deleted, ojson data) {
  ChangeRecord r = ojson::object();
  r["uid"] = std::move(uid);
  r["kind"] = std::move(kind);
  r["updated"] = std::move(updated);
  r["deleted"] = deleted;
  r["data"] = std::move(data);
  return r;
}

// A NULL column becomes JSON null, so a value that was not given stays distinct from zero.
ojson opt_int_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.int64(col)); }
ojson opt_real_json(const Stmt& st, int col) { return st.is_null(col) ? ojson(nullptr) : ojson(st.real(col)); }

// Rows as change records; each query names its columns in this order.
const char* const LIFT_RECORD_COLUMNS =
    "uid, updated, date, exercise, weight, reps, kind, note, week, day, set_no, rpe, done";

// Reads by position: columns 0 and 1 fill the envelope and 2 to 12 the data, so
// LIFT_RECORD_COLUMNS and these numbers must change together. The paging query appends its own key
// after them, at column 13.
ChangeRecord lift_record(const Stmt& st) {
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
  return make_record(st.text(0), "lift", st.text(1), false, std::move(d));
}

// The row has no identity column: the identity is derived from the week, which body_number_of()
// gets back in live_record().
ChangeRecord bodyweight_record(const Stmt& st) {  // week, date, weight, updated
  ojson d = ojson::object();
  d["week"] = st.int64(0);
  d["date"] = st.text(1);
  d["weight"] = st.real(2);
  return make_record(bodyweight_uid(static_cast<int>(st.int64(0))), "bodyweight", st.text(3), false, std::move(d));
}

// Identified by its month in the way a bodyweight is by its week. Only the weight is read as
// optional here.
ChangeRecord bodyfat_record(const Stmt& st) {  // month, date, percent, method, weight, updated
  ojson d = ojson::object();
  d["month"] = st.int64(0);
  d["date"] = st.text(1);
  d["percent"] = st.real(2);
  d["method"] = st.text(3);
  d["weight"] = opt_real_json(st, 4);
  return make_record(bodyfat_uid(static_cast<int>(st.int64(0))), "bodyfat", st.text(5), false, std::move(d));
}

// The identity is the key behind the prefix "setting:", which live_record() cuts off again before
// its look-up.
ChangeRecord setting_record(const Stmt& st) {  // key, value, updated
  ojson d = ojson::object();
  d["key"] = st.text(0);
  d["value"] = st.text(1);
  return make_record("setting:" + st.text(0), "setting", st.text(2), false, std::move(d));
}

// The live row of an identity as a change record, if there is one.
std::optional<ChangeRecord> live_record(sql::Db& db, std::string_view uid, std::string_view kind) {
  // Takes at most one row, and reads it while the caller's statement is still open on it.
  auto one = [](Stmt& st, ChangeRecord (*read)(const Stmt&)) -> std::optional<ChangeRecord> {
    if (!st.step()) return std::nullopt;
    return read(st);
  };
  if (kind == "lift") {
    Stmt st(db, std::string("SELECT ") + LIFT_RECORD_COLUMNS + " FROM lifts WHERE uid = ?");
    st.bind(1, uid);
    return one(st, lift_record);
  }
  if (kind == "bodyweight" || kind == "bodyfat") {
    auto n = body_number_of(uid);
    // Without a number there is no week or month to look for, so a malformed identity is an error
    // here and not an absent record.
    if (!n) throw std::invalid_argument("identity '" + std::string(uid) + "' does not end in a whole number");
    Stmt st(db, kind == "bodyweight"
                    ? "SELECT week, date, weight, updated FROM bodyweight WHERE week = ?"
                    : "SELECT month, date, percent, method, weight, updated FROM bodyfat WHERE month = ?");
    st.bind(1, *n);
    return one(st, kind == "bodyweight" ? bodyweight_record : bodyfat_record);
  }
  // Any kind other than the three above ends up here and is looked up as a setting.
  Stmt st(db, "SELECT key, value, updated FROM settings WHERE key = ?");
  // Skips the 8 characters of "setting:", so "setting:unit" looks for the key "unit". The size
  // test keeps substr from throwing on an identity shorter than the prefix.
  st.bind(1, uid.size() > 8 ? uid.substr(8) : std::string_view{});
  return one(st, setting_record);
}

// The deletion of an identity as a change record, if there is one. Settings
// are never deleted: a tombstone of one (left by an older version) is ignored.
std::optional<ChangeRecord> tombstone_record(sql::Db& db, std::string_view uid, std::string_view kind) {
  if (kind == "setting") return std::nullopt;
  Stmt st(db, "SELECT kind, updated FROM tombstones WHERE uid = ?");
  st.bind(1, uid);
  if (!st.step()) return std::nullopt;
  // The kind comes from the stored tombstone, not from the argument, which only decides whether to
  // look at all.
  return make_record(std::string(uid), st.text(0), st.text(1), true, nullptr);
}

}  // namespace

// What this store holds for an identity, be it a row or a deletion. Both can exist at once, and
// then the later stamp decides.
std::optional<ChangeRecord> store_detail::local_record(sql::Db& db, std::string_view uid, std::string_view kind) {
  auto live = live_record(db, uid, kind);
  auto gone = tombstone_record(db, uid, kind);
  if (!live) return gone;
  if (!gone) return live;
  // Stamps are compared as text, which gives the later one only as long as they are written in a
  // form that sorts by time. The comparison is strict, so on equal stamps the deletion wins over
  // the live row.
  return (*live)["updated"].get_ref<const std::string&>() > (*gone)["updated"].get_ref<const std::string&>() ? live
                                                                                                             : gone;
}

namespace {

// Gives an empty text when the store has neither a row nor a deletion for the identity.
std::string local_stamp(sql::Db& db, std::string_view uid, std::string_view kind) {
  auto local = local_record(db, uid, kind);
  return local ? (*local)["updated"].get<std::string>() : std::string();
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
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == 0x7f) u16(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; a malformed byte becomes U+FFFD.
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The chain above gives 3 to bytes from 0xF5 up, which never occur in UTF-8.
    if (c >= 0xF5) len = 0;
    unsigned cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    // A sequence cut off by the end of the text is malformed; testing this first keeps the loop
    // below from reading past the end.
    bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF. Two-byte sequences need no
    // test, since a lead byte from 0xC2 up already gives at least 0x80.
    if (ok &&
        ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      u16(0xFFFD);
      // Moves on by one byte only, so that a valid character right after the bad byte is still
      // read. A sequence cut short after E2 82 therefore gives two replacement characters.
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

// Writes a value with sorted keys and fixed separators, so objects with equal members give the
// same text whatever order the members were added in.
void write_json(std::string& out, const ojson& v) {
  if (v.is_object()) {
    // Pointers into `v`, so that sorting the members copies no values; `v` must stay unchanged
    // until they are written.
    std::vector<std::pair<const std::string*, const ojson*>> items;
    for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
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
    out += v.dump();
  }
}

}  // namespace

// Returns records stamped strictly after `since`; one stamped exactly at it is left out. The
// groups come in a fixed order, live sets first and deletions last, and dump() relies on both ends
// of it.
std::vector<ChangeRecord> Store::changes(std::optional<std::string> since) const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  const std::string bound = since.value_or("");
  std::vector<ChangeRecord> out;
  // A row this program would not write (left by an older version or a hand
  // edit) is not offered: every receiver would refuse it.
  auto add = [&](ChangeRecord r) {
    // Only a RecordError drops the row; any other failure ends the whole call.
    try {
      out.push_back(normalize_change_record(r));
    } catch (const RecordError&) {}
  };
  // Each query passed here must have exactly one parameter, the stamp bound, and the columns its
  // reader expects.
  auto each = [&](const std::string& sql, ChangeRecord (*read)(const Stmt&)) {
    Stmt st(db, sql);
    st.bind(1, bound);
    while (st.step()) add(read(st));
  };
  each(std::string("SELECT ") + LIFT_RECORD_COLUMNS + " FROM lifts WHERE updated > ? ORDER BY id", lift_record);
  each("SELECT week, date, weight, updated FROM bodyweight WHERE updated > ? ORDER BY week", bodyweight_record);
  each("SELECT month, date, percent, method, weight, updated FROM bodyfat WHERE updated > ? ORDER BY month",
       bodyfat_record);
  {
    // Not read through `each`, because the key has to be tested before the row becomes a record.
    Stmt st(db, "SELECT key, value, updated FROM settings WHERE updated > ? ORDER BY key");
    st.bind(1, bound);
    while (st.step())
      if (is_synced_setting(st.text(0))) add(setting_record(st));
  }
  {
    // Settings are never deleted: tombstones of settings (from older versions) stay home.
    Stmt st(db, "SELECT uid, kind, updated FROM tombstones WHERE updated > ? AND kind <> 'setting'");
    st.bind(1, bound);
    while (st.step()) add(make_record(st.text(0), st.text(1), st.text(2), true, nullptr));
  }
  return out;
}

// Reads the feed in pieces, with `cursor` remembering the group and the last key read in it. The
// lock is released between calls, so pages continue after a key instead of counting an offset,
// which would shift when earlier rows are deleted. A limit of 0 returns nothing and leaves the
// cursor alone.
std::vector<ChangeRecord> Store::changes_page(const std::optional<std::string>& since, ChangeCursor& cursor,
                                              std::size_t limit) const {
  std::lock_guard lock(mutex_);
  sql::Db& db = impl_->conn();
  const std::string bound = since.value_or("");
  std::vector<ChangeRecord> out;
  // The groups of changes(), each read by its key: the query's last column.
  struct Group {
    std::string sql;
    ChangeRecord (*read)(const Stmt&);
    // Tells which half of the cursor holds the position: after_key for text keys, after_id for
    // numbers.
    bool text_key;
    int key_column;
  };
  // The cursor stores an index into this table, and the settings filter below tests for index 3,
  // so reordering the groups means changing that test as well.
  static const Group GROUPS[5] = {
      {std::string("SELECT ") + LIFT_RECORD_COLUMNS +
           ", id FROM lifts WHERE updated > ? AND id > ? ORDER BY id LIMIT ?",
       lift_record, false, 13},
      {"SELECT week, date, weight, updated, week FROM bodyweight WHERE updated > ? AND week > ? ORDER BY week LIMIT ?",
       bodyweight_record, false, 4},
      {"SELECT month, date, percent, method, weight, updated, month FROM bodyfat WHERE updated > ? AND month > ? "
       "ORDER BY month LIMIT ?",
       bodyfat_record, false, 6},
      {"SELECT key, value, updated, key FROM settings WHERE updated > ? AND key > ? ORDER BY key LIMIT ?",
       setting_record, true, 3},
      {"SELECT uid, kind, updated, uid FROM tombstones WHERE updated > ? AND kind <> 'setting' AND uid > ? "
       "ORDER BY uid LIMIT ?",
       [](const Stmt& st) { return make_record(st.text(0), st.text(1), st.text(2), true, nullptr); }, true, 3},
  };
  // Goes on through the groups until the page is full, so a page shorter than the limit means the
  // feed has ended. done() has to hold once the group index reaches 5, or the table would be read
  // past its end.
  while (out.size() < limit && !cursor.done()) {
    const Group& g = GROUPS[cursor.group];
    Stmt st(db, g.sql);
    st.bind(1, bound);
    if (g.text_key) st.bind(2, cursor.after_key);
    else st.bind(2, static_cast<long long>(cursor.after_id));
    // Only the room left is asked for: with a limit of 100 and 70 records collected, 30 rows. If
    // two of those are then left out, the next round asks for 2.
    const std::size_t wanted = limit - out.size();
    st.bind(3, static_cast<long long>(wanted));
    std::size_t rows = 0;
    while (st.step()) {
      // Rows are counted and the cursor moved before any filter, so a row left out is neither read
      // again nor mistaken for the end of the group.
      ++rows;
      if (g.text_key) cursor.after_key = st.text(g.key_column);
      else cursor.after_id = st.int64(g.key_column);
      // Only synced settings leave the device; a row nothing would take is left out, as in changes().
      if (cursor.group == 3 && !is_synced_setting(st.text(0))) continue;
      try {
        out.push_back(normalize_change_record(g.read(st)));
      } catch (const RecordError&) {}
    }
    // Fewer rows than asked for means the group is used up. The fresh cursor clears both keys,
    // because a key from this group means nothing in the next one. If the last row exactly filled
    // the request, the group stays current and a later query finds it empty.
    if (rows < wanted) {
      const int next = cursor.group + 1;
      cursor = ChangeCursor{};
      cursor.group = next;
    }
  }
  return out;
}

std::optional<ChangeRecord> store_detail::local_record_of(sql::Db& db, std::string_view uid, std::string_view kind) {
  return local_record(db, uid, kind);
}

std::string Store::_local_updated(std::string_view uid, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return local_stamp(impl_->conn(), uid, kind);
}

namespace {

// Adds the record's place to the error: the message counts from 1 for the reader, while the index
// passed along counts from 0.
CheckedRecord checked_record(const auto& record, size_t i) {
  try {
    return check_change_record(record);
  } catch (const RecordError& e) {
    throw MergeError("change record " + std::to_string(i + 1) + ": " + e.what(), i, e.member(), 0);
  }
}

// Every record checked and read in place before anything is written (views
// into `records`, which outlives the merge).
template <class J>
std::vector<CheckedRecord> checked_records(const J& records) {
  if (!records.is_array()) throw MergeError("change records must be a JSON array", 0, "", 0);
  std::vector<CheckedRecord> out;
  out.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) out.push_back(checked_record(records[i], i));
  return out;
}

// Builds the document like the library's own reader and keeps track of where
// it is (record index and member path), so that a number out of range is
// reported like any other bad member.
class TrackingReader : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  // The flag makes the base class throw on a syntax error instead of only noting it.
  explicit TrackingReader(json& out) : Base(out, true) {}

  // These handlers hide the base's functions without overriding them; that works because sax_parse
  // is a template called with this type. Each completed value also passes through value(), which
  // keeps the array position current.
  bool null() { return value(Base::null()); }
  bool boolean(bool v) { return value(Base::boolean(v)); }
  bool number_integer(json::number_integer_t v) { return value(Base::number_integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(Base::number_unsigned(v)); }
  bool number_float(json::number_float_t v, const std::string& s) { return value(Base::number_float(v, s)); }
  bool string(std::string& v) { return value(Base::string(v)); }
  bool binary(json::binary_t& v) { return value(Base::binary(v)); }
  bool start_object(std::size_t n) {
    // Opening a container does not count it yet: the enclosing array's count stays at this
    // element's index until the container closes.
    frames_.push_back({false, 0, {}});
    return Base::start_object(n);
  }
  bool key(std::string& k) {
    frames_.back().key = k;
    return Base::key(k);
  }
  bool end_object() {
    // The frame goes first, so that value() counts the closed container in the array around it and
    // not in itself.
    frames_.pop_back();
    return value(Base::end_object());
  }
  bool start_array(std::size_t n) {
    frames_.push_back({true, 0, {}});
    return Base::start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return value(Base::end_array());
  }
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    // The parser reports a number too large for a double, such as 1e999, with this exception type;
    // syntax errors arrive with another and go to the base.
    if constexpr (std::is_same_v<Exception, json::out_of_range>) {
      // Needs the outer array and at least one container inside it; otherwise there is no record
      // to name. For 1e999 as the weight in the data of the second record, the frames give index 1
      // and the member "data.weight", and the message says change record 2.
      if (frames_.size() >= 2 && frames_[0].array) {
        std::string member;
        for (size_t k = 1; k < frames_.size(); ++k) {
          const Frame& f = frames_[k];
          if (!member.empty()) member += '.';
          member += f.array ? std::to_string(f.count) : f.key;
        }
        const size_t index = frames_[0].count;
        throw MergeError("change record " + std::to_string(index + 1) + ": " +
                             (member.empty() ? std::string("a number is out of range")
                                             : "member \"" + member + "\" is out of range"),
                         index, member, 0);
      }
      throw MergeError("a number is out of range", 0, "", 0);
    }
    return Base::parse_error(pos, token, ex);
  }

 private:
  // One open container: arrays use `count`, the number of elements completed and so the index of
  // the current one, and objects use `key`, the member last begun.
  struct Frame {
    bool array;
    size_t count;
    std::string key;
  };
  bool value(bool ok) {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().count;
    return ok;
  }
  std::vector<Frame> frames_;
};

}  // namespace

// The result of sax_parse needs no test, since every parse error leaves as an exception through
// the reader.
nlohmann::json read_change_records(std::string_view text) {
  json out;
  TrackingReader reader(out);
  json::sax_parse(text.begin(), text.end(), &reader);
  return out;
}

// All records are checked before apply_checked() runs, so one bad record stops the call before
// anything is merged.
int Store::apply(const nlohmann::json& records) { return apply_checked(checked_records(records)); }

int Store::apply(const nlohmann::ordered_json& records) { return apply_checked(checked_records(records)); }

int Store::apply(const std::vector<ChangeRecord>& records) {
  std::vector<CheckedRecord> checked;
  checked.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) checked.push_back(checked_record(records[i], i));
  return apply_checked(checked);
}

// Takes no lock of its own, as changes() locks while it reads and the rest works on the copy it
// returned.
std::string Store::dump() const {
  std::vector<ChangeRecord> all = changes();
  // Sets and deletions by identity (the other groups are already by week,
  // month and key), so that two stores holding the same records write the
  // same text whatever order their rows were written in.
  auto by_uid = [](const ChangeRecord& a, const ChangeRecord& b) {
    return a["uid"].get_ref<const std::string&>() < b["uid"].get_ref<const std::string&>();
  };
  auto sets_end = std::find_if(all.begin(), all.end(), [](const ChangeRecord& r) { return r["kind"] != "lift"; });
  auto deletions = std::find_if(all.begin(), all.end(), [](const ChangeRecord& r) { return r["deleted"] == true; });
  // Deletions of sets are of kind "lift" too. With two live sets followed directly by one such
  // deletion, the first search runs to the end at 3 while the deletions start at 2, and the
  // smaller bound keeps the two sorts apart.
  sets_end = std::min(sets_end, deletions);
  std::sort(all.begin(), sets_end, by_uid);
  std::sort(deletions, all.end(), by_uid);
  std::string out = "[";
  for (size_t k = 0; k < all.size(); ++k) {
    if (k) out += ", ";
    write_json(out, all[k]);
  }
  out += ']';
  return out;
}

}  // namespace vantorq
