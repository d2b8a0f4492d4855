#pragma once
// The rules of a change record, the unit that the change feed, the local
// backup and the cloud exchange carry: what a valid record is, its normal
// form, its canonical text and which of two versions of one identity wins.
// The store's merge and anything that receives records from elsewhere share
// these rules, so every copy settles on the same version.
//
// A valid record is one that this program can write:
//   uid      "set:{week}:{day}:{exercise}:{set_no}" or 32 lower-case hex digits
//            (kind "lift"), "bw:{week}" (week 0-52), "bf:{month}" (month 1-13),
//            "setting:{key}"; numbers in plain decimal (no sign, no leading 0)
//   kind     "lift", "bodyweight", "bodyfat" or "setting"
//   updated  a change stamp (is_change_stamp)
//   deleted  true or false (absent or null: false)
//   data     for a live record, the members of its kind (below); null for a
//            deletion (whatever was sent is dropped)
// Live data:
//   lift        date YYYY-MM-DD, exercise (non-empty), weight 0-MAX_WEIGHT,
//               reps 0-MAX_REPS (whole), kind "training"/"test"/"baseline"
//               (absent: "training"), note (absent: ""), week 0-52, day 0-2,
//               set_no >= 0 (each whole or null), rpe 0-MAX_RPE or null, done
//               true/false (a number counts as non-zero; absent: true). A
//               set-form uid names the set's own week, day (0 when the set has
//               none), exercise and set number.
//   bodyweight  week 0-52 (the uid's), date, weight 0-MAX_WEIGHT
//   bodyfat     month 1-13 (the uid's), date, percent 0-100, method, weight
//               0-MAX_WEIGHT or null
//   setting     key (the uid's), value (a string; any other JSON value is kept
//               as its JSON text, null as ""), which must suit its key
//               (check_setting_value)
// Every text is valid UTF-8 without the characters XML 1.0 forbids (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) and no
// longer than its limit below, counted in characters (code points).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorq {

// ---- limits (the server enforces the same numbers) ------------------------

// Texts, in characters (code points).
inline constexpr std::size_t MAX_NOTE_CHARS = 2000;
inline constexpr std::size_t MAX_EXERCISE_CHARS = 100;
inline constexpr std::size_t MAX_METHOD_CHARS = 100;           // a body-fat reading's method
inline constexpr std::size_t MAX_KEY_CHARS = 100;              // a setting's key
inline constexpr std::size_t MAX_SETTING_CHARS = 200;          // a setting's value, unless its key says otherwise
inline constexpr std::size_t MAX_LONG_SETTING_CHARS = 100000;  // a setting holding a list (the import names)
// Numbers: any weight, height or jump distance (far beyond any real load, so
// that every conversion and sum stays finite); repetitions; effort.
inline constexpr double MAX_WEIGHT = 1e9;
inline constexpr long long MAX_REPS = 1000000;
inline constexpr double MAX_RPE = 10;

// A record that is not valid. member() is the member at fault ("uid",
// "data.reps", ...; empty when the record as a whole is wrong), why() what is
// wrong with it ("is below 0"); what() says both: member "data.reps" is below 0.
class RecordError : public std::invalid_argument {
 public:
  RecordError(std::string member, std::string why);
  const std::string& member() const { return member_; }
  const std::string& why() const { return why_; }

 private:
  std::string member_;
  std::string why_;
};

// Checks a record and returns it in normal form: members uid, kind, updated,
// deleted, data in this order; data's members in the order `changes` writes
// them, every one present, numbers in their field's type (weight, rpe and
// percent as doubles, reps, week, day, set_no and month as integers), data
// null for a deletion. Throws RecordError.
nlohmann::ordered_json normalize_change_record(const nlohmann::json& record);
nlohmann::ordered_json normalize_change_record(const nlohmann::ordered_json& record);

enum class RecordKind : unsigned char { lift, bodyweight, bodyfat, setting };
// "lift", "bodyweight", "bodyfat" or "setting".
std::string_view record_kind_name(RecordKind kind);

// The fields of a logged set as the store holds them; `date` as YYYY-MM-DD.
struct SetFields {
  std::string_view date, exercise, kind, note;
  double weight = 0;
  long long reps = 0;
  std::optional<long long> week, day, set_no;
  std::optional<double> rpe;
};

// A checked record in normal form, read in place: the same checks as
// normalize_change_record and the same values, without building a document.
// Its texts are views into the JSON it was read from (or into constants), so
// that JSON must outlive it and stay unchanged.
struct CheckedRecord {
  std::string_view uid, updated;
  RecordKind kind = RecordKind::lift;
  bool deleted = false;
  // What the identity names: a body record's week or month ("bw:12" -> 12);
  // a setting's key.
  long long number = 0;
  std::string_view key;
  // The data of a live record, by kind:
  //   lift        set, done
  //   bodyweight  date, amount (the weight); the week is `number`
  //   bodyfat     date, amount (the percent), method, weight; the month is `number`
  //   setting     value(); the key is `key`
  SetFields set;
  bool done = true;
  std::string_view date, method;
  double amount = 0;
  std::optional<double> weight;

  std::string_view value() const { return value_owned ? std::string_view(value_text) : value_view; }
  // A setting's value as sent (a string) or as its JSON text (any other value).
  std::string_view value_view;
  std::string value_text;
  bool value_owned = false;
};

// Checks a record as normalize_change_record does (the same rules, the same
// RecordError) and returns it read in place.
CheckedRecord check_change_record(const nlohmann::json& record);
CheckedRecord check_change_record(const nlohmann::ordered_json& record);
// The normal form of a checked record (what normalize_change_record returns).
nlohmann::ordered_json normal_form(const CheckedRecord& record);

// Exactly the store's stamp form YYYY-MM-DDTHH:MM:SS.ffffffZ (27 characters)
// naming a real UTC time (a real date, hours 00-23, minutes and seconds 00-59).
bool is_change_stamp(std::string_view text);

// Compact, deterministic text of a normalized record; equal records give equal
// texts (a weight read back from the file as 100.0 and received as 100 alike).
std::string canonical_record_text(const nlohmann::ordered_json& normalized);

// Given two normalized records of one identity: does `incoming` replace
// `local`? The newer stamp wins. On equal stamps identical records change
// nothing (false); otherwise a deletion beats a live record, and between two
// live records or two deletions the greater canonical text wins.
bool incoming_wins(const nlohmann::ordered_json& incoming, const nlohmann::ordered_json& local);

// ---- the checks of single values, shared by records and the store's writes ----

// The number of characters (code points) of UTF-8 text; malformed bytes count
// one each.
std::size_t count_chars(std::string_view text);

// What is wrong with a text ("is not valid UTF-8", "holds a control
// character (U+0001)", "is longer than 2000 characters"), or nullopt when it
// is valid UTF-8 of at most `max_chars` characters, none of them forbidden.
std::optional<std::string> text_problem(std::string_view text, std::size_t max_chars);

// The text made valid: every malformed byte and forbidden character becomes
// U+FFFD and the text is cut to `max_chars` characters.
std::string repair_text(std::string_view text, std::size_t max_chars);

// Each throws RecordError naming the member at fault ("data.note", "uid").
void check_set(std::string_view uid, const SetFields& set);
void check_bodyweight(long long week, std::string_view date, double weight);
void check_bodyfat(long long month, std::string_view date, double percent, std::string_view method,
                   std::optional<double> weight);

// How a setting's value must look (see the registry of settings keys).
struct SettingRule {
  enum class Type {
    text,    // any text up to max_chars
    choice,  // one of `choices` ("lb|kg")
    number,  // empty, or a number above `min` up to `max`; text that is no number at all is kept as typed
    whole,   // a whole number from `min` to `max` (empty too when `empty`)
    real,    // a number from `min` to `max` (empty too when `empty`)
    date,    // a YYYY-MM-DD date
    stamp,   // a change stamp, or empty
  };
  Type type = Type::text;
  double min = 0, max = 0;
  std::string_view choices{};
  std::size_t max_chars = MAX_SETTING_CHARS;
  bool empty = true;
};

// Throws RecordError ("data.value" / "data.key") when the value does not suit
// the key's rule in the registry (a key outside it: text up to
// MAX_SETTING_CHARS); the reason names the key unless `name_key` is false.
void check_setting_value(std::string_view key, std::string_view value, bool name_key = true);
// Checks a value against one rule; what is wrong, or nullopt.
std::optional<std::string> setting_value_problem(const SettingRule& rule, std::string_view value);

}  // namespace vantorq
