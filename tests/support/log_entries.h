#pragma once
// Dates and logged sets written briefly in tests.

#include <chrono>
#include <string>

#include "vantorq/tracking.h"
#include "vantorq/util.h"

namespace vantorq::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

inline LogEntry logged_set(std::string exercise, Date date, double weight, int reps, std::string kind = "training",
                           bool done = true) {
  LogEntry e;
  e.date = date;
  e.exercise = std::move(exercise);
  e.weight = weight;
  e.reps = reps;
  e.kind = std::move(kind);
  e.done = done;
  return e;
}

}  // namespace vantorq::testing
