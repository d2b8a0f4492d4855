// Validation, normal form, canonical text and the winner rule of change records.
#include "vantorq/change_record.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "vantorq/util.h"

namespace vantorq {

// The base class is initialised first, so the message is built while both strings are still whole;
// only then are they moved into the members.
RecordError::RecordError(std::string member, std::string why)
    : std::invalid_argument(member.empty() ? why : "member \"" + member + "\" " + why),
      member_(std::move(member)),
      why_(std::move(why)) {}

namespace {

using ojson = nlohmann::ordered_json;

// Indexes without a bounds check: the caller must know that s holds at least from + n characters,
// which is why callers test the size first.
bool digits(std::string_view s, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Expects characters that digits() has already accepted; anything else would give a meaningless
// number.
int num_at(std::string_view s, size_t from, size_t n) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// A whole number written the way std::to_string writes a non-negative one:
// "0" or digits without a leading zero; nullopt otherwise or when above `max`.
std::optional<long long> plain_number(std::string_view s, long long max) {
  // Ten digits at most keep the sum below far below the limit of long long, so it can't overflow
  // before it is compared with `max`. Refusing leading zeros leaves one spelling per number: "7"
  // passes and "07" doesn't, so one week can't have two identities.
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
  // The key runs from index 4 to the colon: a colon at 4 means an empty key, and one beyond 20 a
  // key of more than 16 letters.
  if (colon == std::string_view::npos || colon == 4 || colon > 4 + 16) return false;
  for (char c : s.substr(4, colon - 4))
    if (c < 'a' || c > 'z') return false;
  // The rest must be exactly 32 hex digits, so a further colon or any trailing text fails here.
  return is_random_uid(s.substr(colon + 1));
}

// The parts of a set-form identity "set:{week}:{day}:{exercise}:{set_no}".
struct SetUid {
  long long week, day, set_no;
  std::string_view exercise;
};

// Splits at the first two colons and at the last one, so an exercise name may hold colons itself:
// "set:3:1:a:b:2" gives week 3, day 1, exercise "a:b" and set 2. The returned exercise is a view
// into the caller's text, which has to outlive it.
std::optional<SetUid> parse_set_uid(std::string_view s) {
  if (s.substr(0, 4) != "set:") return std::nullopt;
  s.remove_prefix(4);
  size_t a = s.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = s.find(':', a + 1);
  size_t z = s.rfind(':');
  // With only two colons z equals b, and the length z - b - 1 taken further down would wrap
  // around.
  if (b == std::string_view::npos || z <= b) return std::nullopt;
  auto week = plain_number(s.substr(0, a), 52);
  auto day = plain_number(s.substr(a + 1, b - a - 1), 2);
  auto set_no = plain_number(s.substr(z + 1), std::numeric_limits<std::int32_t>::max());
  std::string_view exercise = s.substr(b + 1, z - b - 1);
  if (!week || !day || !set_no || *set_no == 0 || exercise.empty()) return std::nullopt;
  return SetUid{*week, *day, *set_no, exercise};
}

// Typed access to the data object of a record, for both the sorted and the ordered JSON type. It
// keeps a reference, so the object must outlive the reader. Every failure is thrown as a
// RecordError whose member starts with "data.".
template <class J>
class Reader {
 public:
  explicit Reader(const J& data) : d_(data) {}

  // Null means that the member is absent; a member holding JSON null comes back as a pointer to
  // that null. The opt_ methods treat the two alike, while the "done" member of a lift does not.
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

  std::string text(const char* name) const {
    const J& v = required(name);
    if (!v.is_string()) throw RecordError(path(name), "is not a string");
    return v.template get<std::string>();
  }
  std::string opt_text(const char* name, const char* fallback) const {
    const J* v = find(name);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) throw RecordError(path(name), "is not a string");
    return v->template get<std::string>();
  }
  std::string date() const {
    std::string t = text("date");
    // The size test has to come first, since the tests after it index fixed positions. The digit
    // tests settle the shape before parse_date judges the date itself.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t, 0, 4) || !digits(t, 5, 2) || !digits(t, 8, 2) ||
        !parse_date(t))
      throw RecordError("data.date", "is not a YYYY-MM-DD date");
    return t;
  }

  // Accepts a whole number in whichever form the parser stored it, so 5 and 5.0 both give 5 while
  // 5.5 gives nothing. Unsigned is tested first because the library counts unsigned values as
  // integers too, and one above the signed 64-bit range would turn negative when read as int64.
  static std::optional<long long> whole(const J& v) {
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
    // Written as a negated range so that NaN, for which each comparison is false, is refused as
    // well. The range must be settled before the cast below, which is undefined for a double that
    // doesn't fit.
    if (!(x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max()) ||
        x != std::trunc(x))
      return std::nullopt;
    return static_cast<long long>(x);
  }
  // Both limits are allowed values. NaN would slip through both tests, so real() checks for a
  // finite number before it calls this.
  static void in_range(const char* name, double x, double lo, double hi) {
    if (x < lo) throw RecordError(path(name), "is below " + fmt_num(lo));
    if (x > hi) throw RecordError(path(name), "is above " + fmt_num(hi));
  }
  long long integer(const char* name, long long lo, long long hi) const {
    auto n = whole(required(name));
    if (!n) throw RecordError(path(name), "is not a whole number");
    in_range(name, static_cast<double>(*n), static_cast<double>(lo), static_cast<double>(hi));
    return *n;
  }
  // Absent and null both return JSON null, which the caller stores, so the member is present in
  // the normal form either way.
  ojson opt_integer(const char* name, long long lo, long long hi) const {
    const J* v = find(name);
    if (!v || v->is_null()) return nullptr;
    auto n = whole(*v);
    if (!n) throw RecordError(path(name), "is not a whole number or null");
    in_range(name, static_cast<double>(*n), static_cast<double>(lo), static_cast<double>(hi));
    return *n;
  }
  // The caller must have checked that v is a number; get<double> throws the library's own
  // exception otherwise, not a RecordError.
  static double real(const char* name, const J& v, double lo, double hi) {
    double x = v.template get<double>();
    if (!std::isfinite(x)) throw RecordError(path(name), "is out of range");
    in_range(name, x, lo, hi);
    // Negative zero is not below 0, so it passes the range check, but its sign would appear in the
    // JSON text and make two equal records differ.
    return x + 0.0;  // -0.0 reads as 0.0
  }
  double number(const char* name, double lo, double hi) const {
    const J& v = required(name);
    if (!v.is_number()) throw RecordError(path(name), "is not a number");
    return real(name, v, lo, hi);
  }
  ojson opt_number(const char* name, double lo, double hi) const {
    const J* v = find(name);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_number()) throw RecordError(path(name), "is not a number or null");
    return real(name, *v, lo, hi);
  }

 private:
  const J& d_;
};

// Used as an upper limit where there is none in practice: no finite double exceeds it.
constexpr double HUGE_NUMBER = std::numeric_limits<double>::max();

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
  // The ordered object is a vector of pairs underneath, and going to that base skips its search
  // for an equal key. A name put twice would therefore be stored twice.
  static_cast<Items&>(o.get_ref<ojson::object_t&>()).emplace_back(name, ojson(std::forward<V>(value)));
}

// Builds the data of a live lift. The order of the put calls is the member order of the normal
// form, and so part of the canonical text that incoming_wins compares: moving one changes the text
// of every live lift.
template <class J>
ojson lift_data(const J& data, std::string_view uid) {
  Reader<J> r(data);
  ojson d = object_for(11);
  put(d, "date", r.date());
  std::string exercise = r.text("exercise");
  if (exercise.empty()) throw RecordError("data.exercise", "is empty");
  put(d, "exercise", exercise);
  put(d, "weight", r.number("weight", 0, HUGE_NUMBER));
  put(d, "reps", r.integer("reps", 0, std::numeric_limits<std::int32_t>::max()));
  std::string kind = r.opt_text("kind", "training");
  if (kind != "training" && kind != "test" && kind != "baseline")
    throw RecordError("data.kind", "is not a set kind (training, test or baseline)");
  put(d, "kind", kind);
  put(d, "note", r.opt_text("note", ""));
  put(d, "week", r.opt_integer("week", 0, 52));
  put(d, "day", r.opt_integer("day", 0, 2));
  put(d, "set_no", r.opt_integer("set_no", 0, std::numeric_limits<std::int32_t>::max()));
  put(d, "rpe", r.opt_number("rpe", 0, HUGE_NUMBER));
  bool done = true;
  // An absent member counts as done, but an explicit null counts as not done.
  if (const J* v = r.find("done")) {
    if (v->is_boolean()) done = v->template get<bool>();
    else if (v->is_number()) done = v->template get<double>() != 0;
    else if (v->is_null()) done = false;
    else throw RecordError("data.done", "is not true or false");
  }
  put(d, "done", done);
  if (auto s = parse_set_uid(uid)) {
    // A set-form uid has no way to write "no day", so day 0 there matches both null and 0 in the
    // data. Week and set number get no such leeway: null never equals the number in the uid. The
    // random and imported forms name nothing to compare and skip this check.
    const bool same = d["week"] == s->week && d["set_no"] == s->set_no && exercise == s->exercise &&
                      (d["day"].is_null() ? s->day == 0 : d["day"] == s->day);
    if (!same) throw RecordError("uid", "does not name this set's week, day, exercise and set number");
  }
  return d;
}

// Checks the outer members, then the form of the uid for its kind, then the data, and stops at the
// first fault. The output is built afresh from the members read here, so unknown members of the
// input are dropped and their order in the input doesn't matter.
template <class J>
ojson normalize(const J& record) {
  if (!record.is_object()) throw RecordError("", "is not an object");
  auto text = [&](const char* name) {
    auto it = record.find(name);
    if (it == record.end()) throw RecordError(name, "is missing");
    if (!it->is_string()) throw RecordError(name, "is not a string");
    return it->template get<std::string>();
  };
  std::string uid = text("uid");
  std::string kind = text("kind");
  std::string updated = text("updated");
  if (!is_change_stamp(updated)) throw RecordError("updated", "is not a change stamp (YYYY-MM-DDTHH:MM:SS.ffffffZ)");
  bool deleted = false;
  if (auto it = record.find("deleted"); it != record.end() && !it->is_null()) {
    if (!it->is_boolean()) throw RecordError("deleted", "is not true or false");
    deleted = it->template get<bool>();
  }

  // The identity: the form its kind is written in, and the number or key it names.
  std::optional<long long> number;
  std::string key;
  auto bad_uid = [&] { return RecordError("uid", "is not an identity of a " + kind + " record"); };
  if (kind == "lift") {
    if (!is_random_uid(uid) && !is_imported_uid(uid) && !parse_set_uid(uid)) throw bad_uid();
  } else if (kind == "bodyweight" || kind == "bodyfat") {
    if (uid.compare(0, 3, kind == "bodyweight" ? "bw:" : "bf:") != 0) throw bad_uid();
    // The prefix test above guarantees three characters, so substr can't throw. "bw:7" gives 7,
    // which is compared with the week in the data further down; "bw:53" is refused.
    number = plain_number(std::string_view(uid).substr(3), kind == "bodyweight" ? 52 : 13);
    if (!number) throw bad_uid();
  } else if (kind == "setting") {
    // A length of exactly 8 is the bare prefix with an empty key.
    if (uid.compare(0, 8, "setting:") != 0 || uid.size() == 8) throw bad_uid();
    key = uid.substr(8);
  } else {
    throw RecordError("kind", "is not a record kind (lift, bodyweight, bodyfat or setting)");
  }

  ojson out = object_for(5);
  // The uid is moved out here, so later code must read it from `out`, as the lift branch does. The
  // kind is copied because the branches below still test it.
  put(out, "uid", std::move(uid));
  put(out, "kind", kind);
  put(out, "updated", std::move(updated));
  put(out, "deleted", deleted);
  // Returns before the data is looked at, so a deletion is accepted even when its data would not
  // pass as a live record.
  if (deleted) {
    put(out, "data", nullptr);
    return out;
  }
  // Missing or null data is read as an empty object, so the error names the first required member,
  // such as "data.date" for a lift. It is static because `data` and the reader refer to it.
  static const J empty = J::object();
  const J* data = &empty;
  if (auto it = record.find("data"); it != record.end() && !it->is_null()) {
    if (!it->is_object()) throw RecordError("data", "is not an object");
    data = &*it;
  }
  Reader<J> r(*data);
  ojson d = object_for(kind == "lift" ? 0 : 5);
  if (kind == "lift") {
    d = lift_data(*data, out["uid"].get_ref<const std::string&>());
  } else if (kind == "bodyweight") {
    put(d, "week", r.integer("week", 0, 52));
    put(d, "date", r.date());
    put(d, "weight", r.number("weight", 0, HUGE_NUMBER));
    // `number` is set for this kind and for bodyfat, since a uid that gives none was refused
    // above; that makes the dereference valid.
    if (d["week"] != *number) throw RecordError("uid", "does not name the week of its data");
  } else if (kind == "bodyfat") {
    put(d, "month", r.integer("month", 0, 13));
    put(d, "date", r.date());
    put(d, "percent", r.number("percent", 0, 100));
    put(d, "method", r.text("method"));
    put(d, "weight", r.opt_number("weight", 0, HUGE_NUMBER));
    if (d["month"] != *number) throw RecordError("uid", "does not name the month of its data");
  } else {
    put(d, "key", r.text("key"));
    // The member itself must exist, though it may be null. Other types become text: true is kept
    // as "true" and 5 as "5".
    const J& v = r.required("value");
    if (v.is_string()) put(d, "value", v.template get<std::string>());
    else if (v.is_null()) put(d, "value", "");
    else put(d, "value", v.dump(-1, ' ', false, J::error_handler_t::replace));
    if (d["key"] != key) throw RecordError("uid", "does not name the key of its data");
  }
  put(out, "data", std::move(d));
  return out;
}

}  // namespace

// Both overloads run the same template, so a record gets the same normal form whichever JSON type
// it was parsed into.
nlohmann::ordered_json normalize_change_record(const nlohmann::json& record) { return normalize(record); }
nlohmann::ordered_json normalize_change_record(const nlohmann::ordered_json& record) { return normalize(record); }

bool is_change_stamp(std::string_view s) {
  // 0123456789012345678901234567
  // YYYY-MM-DDTHH:MM:SS.ffffffZ
  if (s.size() != 27 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' ||
      s[26] != 'Z')
    return false;
  // Relies on the length check above, as the last field read ends at index 25.
  if (!digits(s, 0, 4) || !digits(s, 5, 2) || !digits(s, 8, 2) || !digits(s, 11, 2) || !digits(s, 14, 2) ||
      !digits(s, 17, 2) || !digits(s, 20, 6))
    return false;
  if (!parse_date(s.substr(0, 10))) return false;
  // num_at is only reached once the digits are proven. Seconds stop at 59, so a leap second
  // written as 60 is refused.
  return num_at(s, 11, 2) <= 23 && num_at(s, 14, 2) <= 59 && num_at(s, 17, 2) <= 59;
}

// Deterministic only for normalized input: the fixed member order and number types come from
// there, and a raw 100 and 100.0 would give different texts.
std::string canonical_record_text(const nlohmann::ordered_json& normalized) {
  return normalized.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Swapping the two arguments swaps the answer unless the texts are equal, so two copies that
// exchange their versions end up with the same one whichever received first.
bool incoming_wins(const nlohmann::ordered_json& incoming, const nlohmann::ordered_json& local) {
  const auto& a = incoming.at("updated").get_ref<const std::string&>();
  const auto& b = local.at("updated").get_ref<const std::string&>();
  // Stamps have a fixed width and run from year to microsecond, so comparing them as text compares
  // them in time.
  if (a != b) return a > b;
  const std::string ta = canonical_record_text(incoming), tb = canonical_record_text(local);
  if (ta == tb) return false;
  const bool da = incoming.at("deleted").get<bool>(), db = local.at("deleted").get<bool>();
  if (da != db) return da;
  // This is a comparison of characters, not of values: if two lifts differ only in weight, "90.0"
  // beats "100.0" because '9' sorts after '1'. It only has to give the same result everywhere.
  return ta > tb;
}

}  // namespace vantorq
