// The rules every write of the store keeps: each set, body record and setting
// passes the same check as a change record received from elsewhere, so that
// nothing is stored that the change feed would leave out.
#include <sqlite3.h>

#include <string>

#include "vantorq/common/change_record.h"
#include "vantorq/storage.h"
#include "vantorq/store/storage_detail.h"
#include "vantorq/util.h"

namespace vantorq::store_detail {

namespace {

// "data.note" -> "note"; "uid" -> "identity"; "updated" -> "change stamp".
std::string field_name(const std::string& member) {
  if (member.rfind("data.", 0) == 0) return member.substr(5);
  if (member == "uid") return "identity";
  if (member == "updated") return "change stamp";
  return member;
}

}  // namespace

SetFields set_fields(const LogEntry& e, const std::string& date) {
  SetFields f;
  f.date = date;
  f.exercise = e.exercise;
  f.kind = e.kind;
  f.note = e.note;
  f.weight = e.weight;
  f.reps = e.reps;
  if (e.week) f.week = *e.week;
  if (e.day) f.day = *e.day;
  if (e.set_no) f.set_no = *e.set_no;
  f.rpe = e.rpe;
  return f;
}

std::string set_label(const LogEntry& e) {
  std::string name = repair_text(e.exercise, 40);
  if (count_chars(e.exercise) > 40) name += "...";
  return iso_date(e.date) + " " + name;
}

void refuse(const std::string& what, const RecordError& e, std::size_t index, const std::string& outcome) {
  const std::string field = field_name(e.member());
  throw RefusedWrite(what + ": " + (field.empty() ? "" : field + " ") + e.why() + "; " + outcome, index, e.member());
}

void check_stamp(const std::string& stamp) {
  if (!is_change_stamp(stamp)) throw RecordError("updated", "is not a change stamp (YYYY-MM-DDTHH:MM:SS.ffffffZ)");
}

void check_entry(const LogEntry& e, const std::string& date, std::string_view uid) {
  check_set(uid, set_fields(e, date));
}

}  // namespace vantorq::store_detail
