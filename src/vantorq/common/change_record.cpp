// Validation, normal form, canonical text and the winner rule of change records.
#include "vantorq/common/change_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "vantorq/common/record_names.h"
#include "vantorq/util.h"

namespace vantorq {

// The base class is initialised first, while both arguments are still whole; only then are they
// moved into the members. With an empty member, what() is the bare reason.
RecordError::RecordError(std::string member, std::string why)
    : std::invalid_argument(member.empty() ? why : "member \"" + member + "\" " + why),
      member_(std::move(member)),
      why_(std::move(why)) {}

namespace {

using ojson = nlohmann::ordered_json;

// Does no bounds check: the caller must know that from + n is within s. The callers here test the
// text's size first.
bool digits(std::string_view s, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Holds only for characters that digits() has accepted; anything else would give a meaningless
// number.
int num_at(std::string_view s, size_t from, size_t n) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// A whole number written the way std::to_string writes a non-negative one:
// "0" or digits without a leading zero; nullopt otherwise or when above `max`.
std::optional<long long> plain_number(std::string_view s, long long max) {
  // Ten digits are enough for the largest limit in use, 2147483647, and keep the sum far from
  // overflowing. Refusing a leading zero gives each number one spelling, so "bw:7" and "bw:07"
  // cannot both name week 7.
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0') || !digits(s, 0, s.size())) return std::nullopt;
  long long v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  if (v > max) return std::nullopt;
  return v;
}

bool is_random_uid(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// An imported set's identity: "imp:{app}:{32 hex digits}", the app's key in
// lower-case letters and a hash of where the set came from.
bool is_imported_uid(std::string_view s) {
  if (s.compare(0, 4, "imp:") != 0) return false;
  const auto colon = s.find(':', 4);
  // The search starts at index 4, so a colon found at 4 means an empty app key, and one at 20 is
  // the last that fits, after 16 letters.
  if (colon == std::string_view::npos || colon == 4 || colon > 4 + 16) return false;
  for (char c : s.substr(4, colon - 4))
    if (c < 'a' || c > 'z') return false;
  return is_random_uid(s.substr(colon + 1));
}

// The parts of a set-form identity "set:{week}:{day}:{exercise}:{set_no}".
struct SetUid {
  long long week, day, set_no;
  std::string_view exercise;
};

// Week and day end at the first two colons and the set number starts after the last one, so the
// exercise between them may hold colons itself: "set:3:1:Row: wide:2" gives week 3, day 1,
// exercise "Row: wide" and set 2. The exercise is a view into s.
std::optional<SetUid> parse_set_uid(std::string_view s) {
  if (s.substr(0, 4) != "set:") return std::nullopt;
  s.remove_prefix(4);
  size_t a = s.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = s.find(':', a + 1);
  size_t z = s.rfind(':');
  // The last colon must come after the second one; otherwise there are fewer than three separators
  // and the length taken for the exercise below would wrap around.
  if (b == std::string_view::npos || z <= b) return std::nullopt;
  auto week = plain_number(s.substr(0, a), 52);
  auto day = plain_number(s.substr(a + 1, b - a - 1), 2);
  auto set_no = plain_number(s.substr(z + 1), std::numeric_limits<std::int32_t>::max());
  std::string_view exercise = s.substr(b + 1, z - b - 1);
  if (!week || !day || !set_no || *set_no == 0 || exercise.empty()) return std::nullopt;
  return SetUid{*week, *day, *set_no, exercise};
}

// Typed access to the data object of a record, for both JSON flavours. A failed read throws
// RecordError with the member's path, such as data.reps. It keeps only a reference, so the object
// must outlive the reader and the views it hands out.
template <class J>
class Reader {
 public:
  explicit Reader(const J& data) : d_(data) {}

  const J* find(const char* name) const {
    auto it = d_.find(name);
    return it == d_.end() ? nullptr : &*it;
  }
  const J& required(const char* name) const {
    const J* v = find(name);
    if (!v) throw RecordError(path(name), "is missing");
    return *v;
  }
  static std::string path(const char* name) { return std::string("data.") + name; }

  // Texts are read in place: views into the record.
  std::string_view text(const char* name) const {
    const J& v = required(name);
    if (!v.is_string()) throw RecordError(path(name), "is not a string");
    return v.template get_ref<const std::string&>();
  }
  // Absent and null both give the fallback, which is returned as a view too and so must be a
  // constant or outlive the record.
  std::string_view opt_text(const char* name, std::string_view fallback) const {
    const J* v = find(name);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) throw RecordError(path(name), "is not a string");
    return v->template get_ref<const std::string&>();
  }
  std::string_view date() const { return text("date"); }

  static std::optional<long long> whole(const J& v) {
    // Unsigned values are tested first because the library also reports them as integers, and
    // reading a huge one as int64 would wrap: 18446744073709551615 would turn into -1 and pass the
    // range test.
    if (v.is_number_unsigned()) {
      auto u = v.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
      return static_cast<long long>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.template get<std::int64_t>();
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
      return i;
    }
    if (!v.is_number_float()) return std::nullopt;
    double x = v.template get<double>();
    // A float counts as whole when it has no fraction: 5.0 gives 5, 5.5 gives nothing. The negated
    // comparison also turns away NaN, and the range is settled before the cast because converting
    // a double that does not fit is undefined.
    if (!(x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max()) ||
        x != std::trunc(x))
      return std::nullopt;
    return static_cast<long long>(x);
  }
  static double real(const J& v) {
    // Without this, two equal records could differ in their canonical text, "-0.0" against "0.0",
    // and one would replace the other for no reason.
    return v.template get<double>() + 0.0;  // -0.0 reads as 0.0
  }
  double number(const char* name) const {
    const J& v = required(name);
    if (!v.is_number()) throw RecordError(path(name), "is not a number");
    return real(v);
  }
  std::optional<double> opt_number(const char* name) const {
    const J* v = find(name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) throw RecordError(path(name), "is not a number or null");
    return real(*v);
  }
  std::optional<long long> opt_whole(const char* name) const {
    const J* v = find(name);
    if (!v || v->is_null()) return std::nullopt;
    auto n = whole(*v);
    if (!n) throw RecordError(path(name), "is not a whole number or null");
    return n;
  }
  long long required_whole(const char* name) const {
    auto n = whole(required(name));
    if (!n) throw RecordError(path(name), "is not a whole number");
    return *n;
  }

 private:
  const J& d_;
};

// Reads all the members with their types first and leaves ranges and the match with the identity
// to check_set, so a member of the wrong type is reported before one that is out of range.
template <class J>
void read_lift_data(const J& data, CheckedRecord& out) {
  Reader<J> r(data);
  SetFields& f = out.set;
  f.date = r.date();
  f.exercise = r.text("exercise");
  f.kind = r.opt_text("kind", "training");
  f.note = r.opt_text("note", "");
  f.weight = r.number("weight");
  f.reps = r.required_whole("reps");
  f.week = r.opt_whole("week");
  f.day = r.opt_whole("day");
  f.set_no = r.opt_whole("set_no");
  f.rpe = r.opt_number("rpe");
  // Only an absent member keeps this default; an explicit null means not done. Of the numbers, 0
  // is not done and 0.5 is done.
  out.done = true;
  if (const J* v = r.find("done")) {
    if (v->is_boolean()) out.done = v->template get<bool>();
    else if (v->is_number()) out.done = v->template get<double>() != 0;
    else if (v->is_null()) out.done = false;
    else throw RecordError("data.done", "is not true or false");
  }
  check_set(out.uid, f);
}

// The shared body of the public checks, in this order: stamp, identity text, deletion flag,
// identity form for the kind, then the data. The first problem found is thrown, so the order
// decides which one a caller sees.
template <class J>
CheckedRecord check(const J& record) {
  if (!record.is_object()) throw RecordError("", "is not an object");
  auto find = [&](const char* name) -> const J* {
    auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
  };
  auto text = [&](const char* name) -> std::string_view {
    const J* v = find(name);
    if (!v) throw RecordError(name, "is missing");
    if (!v->is_string()) throw RecordError(name, "is not a string");
    return v->template get_ref<const std::string&>();
  };
  CheckedRecord out;
  const std::string_view uid = out.uid = text("uid");
  const std::string_view kind = text("kind");
  out.updated = text("updated");
  if (!is_change_stamp(out.updated))
    throw RecordError("updated", "is not a change stamp (YYYY-MM-DDTHH:MM:SS.ffffffZ)");
  // The longest identity is a set's: its exercise name and a few numbers.
  if (auto why = text_problem(uid, MAX_EXERCISE_CHARS + 32)) throw RecordError("uid", *why);
  if (const J* v = find("deleted"); v && !v->is_null()) {
    if (!v->is_boolean()) throw RecordError("deleted", "is not true or false");
    out.deleted = v->template get<bool>();
  }

  // The identity: the form its kind is written in, and the number or key it names.
  auto bad_uid = [&] { return RecordError("uid", "is not an identity of a " + std::string(kind) + " record"); };
  if (kind == "lift") {
    out.kind = RecordKind::lift;
    // Only the form is tested here, which is all a deletion needs. For a live set, check_set later
    // compares the parts of a set-form identity with the data.
    if (!is_random_uid(uid) && !is_imported_uid(uid) && !parse_set_uid(uid)) throw bad_uid();
  } else if (kind == "bodyweight" || kind == "bodyfat") {
    out.kind = kind == "bodyweight" ? RecordKind::bodyweight : RecordKind::bodyfat;
    if (uid.substr(0, 3) != (kind == "bodyweight" ? "bw:" : "bf:")) throw bad_uid();
    const auto number = plain_number(uid.substr(3), kind == "bodyweight" ? 52 : 13);
    // Week 0 exists but month 0 does not: "bw:0" is accepted, "bf:0" is not.
    if (!number || (kind == "bodyfat" && *number == 0)) throw bad_uid();
    out.number = *number;
  } else if (kind == "setting") {
    out.kind = RecordKind::setting;
    if (uid.substr(0, 8) != "setting:" || uid.size() == 8) throw bad_uid();
    out.key = uid.substr(8);
    // The key needs its own limit, since the one applied to the whole identity is 132 characters:
    // "setting:" plus a key of 120 passes that test at 128 and fails this one at 100.
    if (auto why = text_problem(out.key, MAX_KEY_CHARS)) throw RecordError("uid", "names a key that " + *why);
  } else {
    throw RecordError("kind", "is not a record kind (lift, bodyweight, bodyfat or setting)");
  }
  // A deletion ends here with its data unread, so even malformed data is accepted, and the data
  // fields keep their defaults.
  if (out.deleted) return out;

  // Stands in for absent or null data, so that a live record without any fails on its first
  // required member: data.date for a lift, data.week for a bodyweight.
  static const J empty = J::object();
  const J* data = &empty;
  if (const J* v = find("data"); v && !v->is_null()) {
    if (!v->is_object()) throw RecordError("data", "is not an object");
    data = v;
  }
  if (out.kind == RecordKind::lift) {
    read_lift_data(*data, out);
    return out;
  }
  const Reader<J> r(*data);
  if (out.kind == RecordKind::bodyweight) {
    const long long week = r.required_whole("week");
    out.date = r.date();
    out.amount = r.number("weight");
    check_bodyweight(week, out.date, out.amount);
    // Compared after the range check, so a week of 60 is reported as above 52 and not as a
    // mismatch with the identity.
    if (week != out.number) throw RecordError("uid", "does not name the week of its data");
  } else if (out.kind == RecordKind::bodyfat) {
    const long long month = r.required_whole("month");
    out.date = r.date();
    out.method = r.text("method");
    out.amount = r.number("percent");
    out.weight = r.opt_number("weight");
    check_bodyfat(month, out.date, out.amount, out.method, out.weight);
    if (month != out.number) throw RecordError("uid", "does not name the month of its data");
  } else {
    const std::string_view data_key = r.text("key");
    const J& v = r.required("value");
    if (v.is_string()) {
      out.value_view = v.template get_ref<const std::string&>();
    } else if (!v.is_null()) {
      // Values other than strings become their JSON text, such as 5 or true. The text is owned by
      // the record and value() makes the view on demand, because a stored view could dangle once
      // the record is copied or moved. The replace handler keeps malformed UTF-8 inside a nested
      // value from throwing; null leaves the value empty.
      out.value_text = v.dump(-1, ' ', false, J::error_handler_t::replace);
      out.value_owned = true;
    }
    if (data_key != out.key) throw RecordError("uid", "does not name the key of its data");
    check_setting_value(data_key, out.value());
  }
  return out;
}

// An empty object with room for n members (members are kept in a vector).
ojson object_for(std::size_t n) {
  ojson o = ojson::object();
  o.get_ref<ojson::object_t&>().reserve(n);
  return o;
}

// Appends a member that the object does not hold yet, without looking for it first.
template <class V>
void put(ojson& o, const char* name, V&& value) {
  using Items = std::vector<std::pair<const std::string, ojson>>;
  // The ordered object's own insertion scans for an equal name; the cast reaches the vector
  // beneath it and skips that. Putting the same name twice would therefore leave two members with
  // it.
  static_cast<Items&>(o.get_ref<ojson::object_t&>()).emplace_back(name, ojson(std::forward<V>(value)));
}

ojson opt_json(const std::optional<long long>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson opt_json(const std::optional<double>& v) { return v ? ojson(*v) : ojson(nullptr); }
std::string text_of(std::string_view v) { return std::string(v); }

}  // namespace

std::string_view record_kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::lift:
      return "lift";
    case RecordKind::bodyweight:
      return "bodyweight";
    case RecordKind::bodyfat:
      return "bodyfat";
    case RecordKind::setting:
      return "setting";
  }
  return "lift";
}

CheckedRecord check_change_record(const nlohmann::json& record) { return check(record); }
CheckedRecord check_change_record(const nlohmann::ordered_json& record) { return check(record); }

// Members are dumped in the order they are put, and incoming_wins compares that text, so
// reordering, adding or leaving out a member here changes which version wins on equal stamps.
// Texts are copied, so the result no longer depends on the JSON behind rec.
nlohmann::ordered_json normal_form(const CheckedRecord& rec) {
  ojson out = object_for(5);
  put(out, "uid", text_of(rec.uid));
  put(out, "kind", text_of(record_kind_name(rec.kind)));
  put(out, "updated", text_of(rec.updated));
  put(out, "deleted", rec.deleted);
  if (rec.deleted) {
    put(out, "data", nullptr);
    return out;
  }
  ojson d = object_for(rec.kind == RecordKind::lift ? 11 : 5);
  switch (rec.kind) {
    case RecordKind::lift: {
      const SetFields& f = rec.set;
      put(d, "date", text_of(f.date));
      put(d, "exercise", text_of(f.exercise));
      put(d, "weight", f.weight);
      put(d, "reps", f.reps);
      put(d, "kind", text_of(f.kind));
      put(d, "note", text_of(f.note));
      put(d, "week", opt_json(f.week));
      put(d, "day", opt_json(f.day));
      put(d, "set_no", opt_json(f.set_no));
      put(d, "rpe", opt_json(f.rpe));
      put(d, "done", rec.done);
      break;
    }
    case RecordKind::bodyweight:
      put(d, "week", rec.number);
      put(d, "date", text_of(rec.date));
      put(d, "weight", rec.amount);
      break;
    case RecordKind::bodyfat:
      put(d, "month", rec.number);
      put(d, "date", text_of(rec.date));
      put(d, "percent", rec.amount);
      put(d, "method", text_of(rec.method));
      put(d, "weight", opt_json(rec.weight));
      break;
    case RecordKind::setting:
      put(d, "key", text_of(rec.key));
      put(d, "value", text_of(rec.value()));
      break;
  }
  put(out, "data", std::move(d));
  return out;
}

// The checked record's views point into the argument and live only within this expression; what is
// returned holds its own copies.
nlohmann::ordered_json normalize_change_record(const nlohmann::json& record) { return normal_form(check(record)); }
nlohmann::ordered_json normalize_change_record(const nlohmann::ordered_json& record) {
  return normal_form(check(record));
}

// Size and separators are tested first, which keeps the digit tests in bounds, and the digit tests
// in turn make num_at valid. Since each field has a fixed width and leading zeros, stamps sort as
// text in time order, which incoming_wins relies on.
bool is_change_stamp(std::string_view s) {
  // 0123456789012345678901234567
  // YYYY-MM-DDTHH:MM:SS.ffffffZ
  if (s.size() != 27 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' ||
      s[26] != 'Z')
    return false;
  if (!digits(s, 0, 4) || !digits(s, 5, 2) || !digits(s, 8, 2) || !digits(s, 11, 2) || !digits(s, 14, 2) ||
      !digits(s, 17, 2) || !digits(s, 20, 6))
    return false;
  if (!parse_date(s.substr(0, 10))) return false;
  // A leap second written as 23:59:60 is refused.
  return num_at(s, 11, 2) <= 23 && num_at(s, 14, 2) <= 59 && num_at(s, 17, 2) <= 59;
}

// No indentation, and non-ASCII characters stay as they are. Malformed UTF-8 is replaced where the
// default handler would throw.
std::string canonical_record_text(const nlohmann::ordered_json& normalized) {
  return normalized.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Both sides must be in normal form: members are read without checks and the texts compared as
// dumped. Two copies that each receive the other's version settle on the same one, because every
// step gives opposite answers when the arguments are swapped, except for identical records, where
// nothing needs replacing.
bool incoming_wins(const nlohmann::ordered_json& incoming, const nlohmann::ordered_json& local) {
  const auto& a = incoming.at("updated").get_ref<const std::string&>();
  const auto& b = local.at("updated").get_ref<const std::string&>();
  if (a != b) return a > b;
  const std::string ta = canonical_record_text(incoming), tb = canonical_record_text(local);
  if (ta == tb) return false;
  const bool da = incoming.at("deleted").get<bool>(), db = local.at("deleted").get<bool>();
  if (da != db) return da;
  // This is text order, not number order: if two sets first differ in weight, 95.0 beats 100.0
  // because "9" sorts after "1". It only has to be the same choice everywhere.
  return ta > tb;
}

// ---- texts --------------------------------------------------------------

namespace {

// The character starting at s[i]: its length in bytes and code point, or 0
// for a malformed sequence (overlong, a surrogate, above U+10FFFF, cut short).
std::size_t decode_char(std::string_view s, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The lead byte gives the length. C0 and C1 could only start overlong forms and F5 upwards would
  // exceed U+10FFFF, so they give 0, as does a continuation byte in first place.
  const std::size_t len = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the payload bits of the lead byte; each further byte adds six. C3 A9 starts as 3, then 3
  // * 64 + 41 = 233, which is U+00E9.
  char32_t v = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    v = (v << 6) | (cc & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 has a valid shape but decodes to 0, which
  // belongs in one byte. On failure cp is left unset, so callers must look at the length first.
  if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
    return 0;
  cp = v;
  return len;
}

// Characters XML 1.0 does not allow in a document.
bool forbidden_char(char32_t cp) {
  return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF;
}

std::string hex_code(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

void check_text(const char* member, std::string_view text, std::size_t max_chars) {
  if (auto why = text_problem(text, max_chars)) throw RecordError(member, *why);
}

// The exact shape is demanded before parsing, so "2024-1-5" is refused for its length alone.
void check_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t, 0, 4) || !digits(t, 5, 2) || !digits(t, 8, 2) ||
      !parse_date(t))
    throw RecordError("data.date", "is not a YYYY-MM-DD date");
}

// A limit as people write it: 1000000000, not 1e+09.
std::string limit_text(double x) { return x == std::trunc(x) && std::fabs(x) < 1e15 ? fmt_whole(x) : fmt_num(x); }

void check_range(const char* member, double x, double lo, double hi) {
  // NaN must be caught here, since it compares false with both limits below and would pass. The
  // limits themselves are allowed.
  if (!std::isfinite(x)) throw RecordError(member, "is out of range");
  if (x < lo) throw RecordError(member, "is below " + limit_text(lo));
  if (x > hi) throw RecordError(member, "is above " + limit_text(hi));
}

void check_opt_range(const char* member, const std::optional<long long>& x, double lo, double hi) {
  // An absent value passes, as null is valid for these members.
  if (x) check_range(member, static_cast<double>(*x), lo, hi);
}

// Number syntax as a person or a program writes one: sign, digits, point,
// exponent, or the words inf, infinity and nan (which strtod takes).
bool looks_like_number(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::string word;
  // The whole rest after the sign is compared, ignoring case: "-Inf" counts as a number, "info"
  // does not.
  for (std::size_t k = i; k < t.size(); ++k) word += static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
  if (word == "inf" || word == "infinity" || word == "nan") return true;
  bool any = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, any = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, any = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (!any) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool exp = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, exp = true;
    if (!exp) return false;
  }
  // Anything left over makes it no number: "12 kg" stops at the space.
  return i == t.size();
}

std::string range_text(const SettingRule& rule, bool above_min) {
  return (above_min ? "a number above " : "a number from ") + limit_text(rule.min) + (above_min ? " up to " : " to ") +
         limit_text(rule.max);
}

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t cp;
    const std::size_t len = decode_char(text, i, cp);
    // A malformed byte counts as one character and the scan resumes at the next byte, so it cannot
    // loop on bad input.
    i += len ? len : 1;
  }
  return n;
}

std::optional<std::string> text_problem(std::string_view text, std::size_t max_chars) {
  // Most texts are printable ASCII: one character a byte, nothing to decode.
  if (text.size() <= max_chars && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
    return std::nullopt;
  // Reaching this point is no verdict: tabs, line feeds and accented letters come here and may
  // pass. The byte count is at least the character count, so a text too long in bytes can still
  // fit: 80 two-byte letters take 160 bytes but meet a limit of 100.
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t cp;
    const std::size_t len = decode_char(text, i, cp);
    if (len == 0) return "is not valid UTF-8 text (byte " + std::to_string(i + 1) + ")";
    if (forbidden_char(cp)) return "holds a character that is not allowed (" + hex_code(cp) + ")";
    i += len;
  }
  if (n > max_chars) return "is longer than " + std::to_string(max_chars) + " characters";
  return std::nullopt;
}

// What comes out passes text_problem with the same limit. The cut falls between characters, and a
// replacement counts as one: "ab", a stray FF byte and "cd" cut to 4 give "ab", U+FFFD and "c".
// The result can outgrow the input in bytes, as one bad byte becomes three.
std::string repair_text(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(text.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < max_chars; ++n) {
    char32_t cp;
    const std::size_t len = decode_char(text, i, cp);
    if (len == 0 || forbidden_char(cp)) out += "\xEF\xBF\xBD";  // U+FFFD
    else out.append(text.substr(i, len));
    i += len ? len : 1;
  }
  return out;
}

// ---- single values ----------------------------------------------------------

void check_set(std::string_view uid, const SetFields& f) {
  check_date(f.date);
  if (f.exercise.empty()) throw RecordError("data.exercise", "is empty");
  check_text("data.exercise", f.exercise, MAX_EXERCISE_CHARS);
  check_range("data.weight", f.weight, 0, MAX_WEIGHT);
  check_range("data.reps", static_cast<double>(f.reps), 0, static_cast<double>(MAX_REPS));
  if (f.kind != "training" && f.kind != "test" && f.kind != "baseline")
    throw RecordError("data.kind", "is not a set kind (training, test or baseline)");
  check_text("data.note", f.note, MAX_NOTE_CHARS);
  check_opt_range("data.week", f.week, 0, 52);
  check_opt_range("data.day", f.day, 0, 2);
  // Zero is accepted here, but parse_set_uid refuses it, so only a set with a random or imported
  // identity can have set number 0.
  check_opt_range("data.set_no", f.set_no, 0, std::numeric_limits<std::int32_t>::max());
  if (f.rpe) check_range("data.rpe", *f.rpe, 0, MAX_RPE);
  // A missing day matches 0, so "set:3:0:Squat:2" fits a set without a day. A missing week or set
  // number equals no value, so a set-form identity needs both to be present.
  if (auto s = parse_set_uid(uid)) {
    const bool same =
        f.week == s->week && f.set_no == s->set_no && f.exercise == s->exercise && f.day.value_or(0) == s->day;
    if (!same) throw RecordError("uid", "does not name this set's week, day, exercise and set number");
  } else if (!is_random_uid(uid) && !is_imported_uid(uid)) {
    // check() has already tested the form for records, but this function can also be called with
    // an identity that has not been through it.
    throw RecordError("uid", "is not an identity of a lift record");
  }
}

// Knows nothing of the identity; check() compares the week with it afterwards.
void check_bodyweight(long long week, std::string_view date, double weight) {
  check_range("data.week", static_cast<double>(week), 0, 52);
  check_date(date);
  check_range("data.weight", weight, 0, MAX_WEIGHT);
}

void check_bodyfat(long long month, std::string_view date, double percent, std::string_view method,
                   std::optional<double> weight) {
  check_range("data.month", static_cast<double>(month), 1, 13);
  check_date(date);
  check_range("data.percent", percent, 0, 100);
  check_text("data.method", method, MAX_METHOD_CHARS);
  if (weight) check_range("data.weight", *weight, 0, MAX_WEIGHT);
}

std::optional<std::string> setting_value_problem(const SettingRule& rule, std::string_view value) {
  using Type = SettingRule::Type;
  if (auto why = text_problem(value, rule.max_chars)) return why;
  // Numbers and dates are judged without surrounding blanks, while choices and stamps are compared
  // exactly as given, so " kg" is not the choice "kg".
  const std::string t = trim(value);
  switch (rule.type) {
    case Type::text:
      return std::nullopt;
    case Type::choice: {
      std::string_view rest = rule.choices;
      while (true) {
        const auto bar = rest.find('|');
        // Without a further bar, substr runs to the end and takes the last choice. For "lb|kg" and
        // the value "kg", the first pass compares "lb", the second "kg".
        if (rest.substr(0, bar) == value) return std::nullopt;
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
      std::string list(rule.choices);
      for (char& c : list)
        if (c == '|') c = '/';
      return "is not one of " + list;
    }
    case Type::number: {
      if (t.empty() || !looks_like_number(t)) return std::nullopt;  // kept as typed, read as absent
      auto x = parse_real(t);
      // The minimum itself is excluded here, unlike for whole and real below. The negated
      // comparison refuses NaN as well, so "nan", which looks_like_number accepts, is an error and
      // not text kept as typed.
      if (!x || !(*x > rule.min) || *x > rule.max) return "is not " + range_text(rule, true);
      return std::nullopt;
    }
    case Type::whole:
    case Type::real: {
      if (t.empty() && rule.empty) return std::nullopt;
      std::optional<double> x;
      if (rule.type == Type::real) {
        x = parse_real(t);
      } else if (auto n = parse_int(t)) {
        x = static_cast<double>(*n);
      }
      if (!x || *x < rule.min || *x > rule.max)
        return rule.type == Type::whole
                   ? "is not a whole number from " + limit_text(rule.min) + " to " + limit_text(rule.max)
                   : "is not " + range_text(rule, false);
      return std::nullopt;
    }
    case Type::date:
      if (t.empty() && rule.empty) return std::nullopt;
      if (!parse_date(t)) return std::string("is not a YYYY-MM-DD date");
      return std::nullopt;
    case Type::stamp:
      // An empty stamp is accepted whatever the rule's empty flag says; dates, whole and real
      // numbers follow that flag.
      if (value.empty() || is_change_stamp(value)) return std::nullopt;
      return std::string("is not a change stamp");
  }
  return std::nullopt;
}

void check_setting_value(std::string_view key, std::string_view value, bool name_key) {
  check_text("data.key", key, MAX_KEY_CHARS);
  if (key.empty()) throw RecordError("data.key", "is empty");
  const SettingKey* k = setting_key(key);
  // A key outside the registry gets a default rule, which is plain text, so unknown settings are
  // still accepted within the general length limit.
  if (auto why = setting_value_problem(k ? k->rule : SettingRule{}, value))
    throw RecordError("data.value", name_key ? *why + " (setting \"" + std::string(key) + "\")" : *why);
}

}  // namespace vantorq
