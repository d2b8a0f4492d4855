#pragma once
// The workbook input record: what an export puts into the workbook besides the
// plan. Every field is optional. For the scalar intake fields a missing key
// (outer nullopt) takes the intake default, while a key present with an absent
// value (inner nullopt) leaves its cell empty.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vantorq/util.h"

namespace vantorq {

class Store;

namespace excel {

// A key that may be missing, or present with a value that may be absent.
template <class T>
using Key = std::optional<std::optional<T>>;

struct BaselineRow {
  std::string exercise;
  double weight = 0;
  double reps = 0;
};

struct LogRow {
  Date date{};
  std::string exercise;
  double weight = 0;
  double reps = 0;
  std::string note;
};

struct BodyFatRow {
  Date date{};
  double percent = 0;
  std::string method;
  std::optional<double> weight;
};

struct WorkbookData {
  Key<std::string> name;
  Key<std::string> units;
  Key<double> increment;
  Key<Date> start;
  Key<double> height;
  Key<double> bodyweight_start;
  Key<double> bodyfat_start;
  Key<std::string> bodyfat_method;
  Key<double> age;
  Key<std::string> sex;
  std::vector<BaselineRow> baseline;  // starting maxes, in order; past the 40th not written
  std::vector<LogRow> log;            // free log rows, in order
  std::map<int, double> bodyweight;   // week 0..52 -> bodyweight
  std::map<int, BodyFatRow> bodyfat;  // month 1..13 -> reading
  // Log rows dated before it count for records, not for training maxes
  // (the setting "history_before"; none: every row counts).
  std::optional<Date> history_before;
};

// The intake as typed by the lifter (the texts of the intake fields).
struct IntakeText {
  std::string units = "lb";
  std::string increment;
  std::string start;
  std::string height;
  std::string bodyweight;
  std::string bodyfat;
  std::string bodyfat_method;
  std::string age;
  std::string sex;
  std::string name;
};

// The record an export writes: every key present, filled from the intake and
// the store (starting maxes, done sets, bodyweights, body-fat readings).
WorkbookData export_data(const IntakeText& intake, Store& store);

// The intake texts as saved in the store's settings.
IntakeText intake_from_settings(Store& store);

}  // namespace excel
}  // namespace vantorq
