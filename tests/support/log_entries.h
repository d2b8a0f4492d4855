#pragma once
// Dates and logged sets written briefly in tests.

#include <chrono>
#include <optional>
#include <string>

#include "vantorq/tracking.h"
#include "vantorq/util.h"

namespace vantorq::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// What a logged set carries beyond its date, exercise, weight and reps.
struct SetDetails {
  std::optional<int> week;    // of a planned session
  std::optional<int> day;     // of that session
  std::optional<int> set_no;  // within its exercise in that session
  std::string kind = "training";
  bool done = true;
};

// The one way tests build a logged set:
//   logged_set("Squat", ymd(2025, 1, 20), 200, 5)
//   logged_set("Squat", ymd(2025, 1, 20), 200, 5, {.week = 3, .day = 0, .set_no = 1})
inline LogEntry logged_set(std::string exercise, Date date, double weight, int reps, SetDetails more = {}) {
  LogEntry e;
  e.date = date;
  e.exercise = std::move(exercise);
  e.weight = weight;
  e.reps = reps;
  e.week = more.week;
  e.day = more.day;
  e.set_no = more.set_no;
  e.kind = std::move(more.kind);
  e.done = more.done;
  return e;
}

}  // namespace vantorq::testing
