#pragma once
// Compact text forms of plan records, so that tests can compare whole sessions
// against lists written by hand.

#include <string>
#include <vector>

#include "vantorq/program.h"
#include "vantorq/util.h"

namespace vantorq::testing {

// "Squat 3x6 @70 main" / "Broad Jump 1xMax plyo".
inline std::string brief(const Prescription& p) {
  std::string s = p.exercise + " " + std::to_string(p.sets) + "x" + p.reps;
  if (p.percent) s += " @" + fmt_num(*p.percent);
  return s + " " + p.kind;
}

inline std::vector<std::string> brief(const Session& s) {
  std::vector<std::string> out;
  for (const auto& p : s.exercises) out.push_back(brief(p));
  return out;
}

inline const Session& find_session(const std::vector<Session>& plan, int week, int day) {
  return plan.at(static_cast<std::size_t>(week * 3 + day));
}

}  // namespace vantorq::testing
