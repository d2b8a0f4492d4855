/*
 * Builds the JSON that the tests send to the server's sync address: stamps and set numbers go into
 * records, and records go into a request body.
 */
#pragma once
// Change records for the server tests.

#include <string>

#include <nlohmann/json.hpp>

namespace vantorq::testing {

// A stamp on 2025-01-20 at 08:00 plus `micros` microseconds.
inline std::string stamp(int micros) {
  char buf[40];
  // 61000005 gives 08:01:01.000005. The largest int stays below 36 minutes, so the hour can be
  // fixed.
  std::snprintf(buf, sizeof buf, "2025-01-20T08:%02d:%02d.%06dZ", micros / 60000000 % 60, micros / 1000000 % 60,
                micros % 1000000);
  return buf;
}

// Set `set_no` of week 1, day 0, Squat.
inline nlohmann::json lift_record(int set_no, const std::string& updated, double weight = 100) {
  return {{"uid", "set:1:0:Squat:" + std::to_string(set_no)},
          {"kind", "lift"},
          {"updated", updated},
          {"deleted", false},
          {"data",
           {{"date", "2025-01-20"},
            {"exercise", "Squat"},
            {"weight", weight},
            {"reps", 5},
            {"kind", "training"},
            {"note", ""},
            {"week", 1},
            {"day", 0},
            {"set_no", set_no},
            {"rpe", nullptr},
            {"done", true}}}};
}

// Builds the same uid as lift_record for an equal set_no, so the two describe one record; data is
// null rather than left out.
inline nlohmann::json deletion(int set_no, const std::string& updated) {
  return {{"uid", "set:1:0:Squat:" + std::to_string(set_no)},
          {"kind", "lift"},
          {"updated", updated},
          {"deleted", true},
          {"data", nullptr}};
}

// The default since of 0 asks for a full pull.
inline nlohmann::json sync_body(const nlohmann::json& changes, long long since = 0,
                                const std::string& edition = "standard") {
  return {{"edition", edition}, {"since", since}, {"changes", changes}};
}

}  // namespace vantorq::testing
