#pragma once
// What records and settings are called, alike on every device and on the
// server: the change stamp, the identities of sets and body records, and the
// registry of settings keys with the rule each value keeps.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vantorq/common/change_record.h"

namespace vantorq {

// The current change stamp: UTC "YYYY-MM-DDTHH:MM:SS.ffffffZ" (27 characters)
// from the installed clock. Stamps compare correctly as plain text.
std::string now();

// "set:{week}:{day}:{exercise}:{set_no}".
std::string set_uid(int week, int day, std::string_view exercise, int set_no);

// The identities of the body records: "bw:{week}" and "bf:{month}".
std::string bodyweight_uid(int week);
std::string bodyfat_uid(int month);
// "bodyweight" or "bodyfat" for an identity of that form, empty otherwise.
std::string_view body_kind_of(std::string_view uid);
// The number a body record's identity names ("bw:12" -> 12), when it is one.
std::optional<int> body_number_of(std::string_view uid);

// A random version-4 UUID as 32 lower-case hex digits without hyphens.
std::string random_uid();

// The ten settings keys that travel through the change feed, in order.
inline constexpr std::array<std::string_view, 11> SYNCED_SETTINGS{
    "name",          "units",          "increment", "start", "height",        "bodyweight_start",
    "bodyfat_start", "bodyfat_method", "age",       "sex",   "history_before"};

// The eleven data columns of a logged set, in order.
inline constexpr std::array<std::string_view, 11> LIFT_FIELDS{"date", "exercise", "weight", "reps", "kind", "note",
                                                              "week", "day",      "set_no", "rpe",  "done"};

bool is_synced_setting(std::string_view key);

// ---- settings registry --------------------------------------------------

// One settings key. `fallback` is the value that stands for a key without a
// row when it is a fixed text; `derived` marks keys whose absent value is
// computed by the reader instead (`increment`: "5" for lb, "2.5" for kg;
// `start`: the next Monday). `cloud_url` falls back to the build's cloud
// address (VANTORQ_CLOUD_URL).
struct SettingKey {
  std::string_view key;
  std::string_view fallback;
  bool derived;
  bool synced;
  std::string_view meaning;
  SettingRule rule;  // what a stored value must look like (check_setting_value)
};

// Every settings key used anywhere in the program, intake keys first. Every
// write of a value (set, a restore, a sync) is checked against its rule.
extern const std::array<SettingKey, 38> SETTINGS;

// The registry entry of a key, or nullptr for a key that is not registered.
const SettingKey* setting_key(std::string_view key);

}  // namespace vantorq
