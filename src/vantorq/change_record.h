#pragma once
// The rules of a change record, the unit that the change feed, the local
// backup and the cloud exchange carry: what a valid record is, its normal
// form, its canonical text and which of two versions of one identity wins.
// The store's merge and anything that receives records from elsewhere share
// these rules, so every copy settles on the same version.
//
// A valid record is one that this program can write:
//   uid      "set:{week}:{day}:{exercise}:{set_no}" or 32 lower-case hex digits
//            (kind "lift"), "bw:{week}" (week 0-52), "bf:{month}" (month 0-13),
//            "setting:{key}"; numbers in plain decimal (no sign, no leading 0)
//   kind     "lift", "bodyweight", "bodyfat" or "setting"
//   updated  a change stamp (is_change_stamp)
//   deleted  true or false (absent or null: false)
//   data     for a live record, the members of its kind (below); null for a
//            deletion (whatever was sent is dropped)
// Live data:
//   lift        date YYYY-MM-DD, exercise (non-empty), weight >= 0, reps >= 0
//               (whole), kind "training"/"test"/"baseline" (absent: "training"),
//               note (absent: ""), week 0-52, day 0-2, set_no >= 0 (each whole
//               or null), rpe >= 0 or null, done true/false (a number counts as
//               non-zero; absent: true). A set-form uid names the set's own
//               week, day (0 when the set has none), exercise and set number.
//   bodyweight  week 0-52 (the uid's), date, weight >= 0
//   bodyfat     month 0-13 (the uid's), date, percent 0-100, method, weight >= 0
//               or null
//   setting     key (the uid's), value (a string; any other JSON value is kept
//               as its JSON text, null as "")

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorq {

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

}  // namespace vantorq
