#pragma once
// What a workout save tells the lifter about records: only the sets the save
// made new (added, changed, or newly ticked done), one line per exercise.
// Plain C++ over logged sets; the records themselves are new_prs().

#include <string>
#include <vector>

#include "vantorq/tracking.h"

namespace vantorq::gui {

// The done sets of `saved` that differ from the session's sets as stored
// before the save (`before`), matched by exercise and set number: new sets,
// sets whose weight, reps or done mark changed.
std::vector<LogEntry> changed_done_sets(const std::vector<LogEntry>& before, const std::vector<LogEntry>& saved);

// One line per exercise, in order of first appearance, for the sets that set a
// record against `others` (the lifter's other sessions and free sets):
// "Squat 125 x 5: new 5RM, est. 1RM 146", "Box Jump 24: new best". The set
// named is the exercise's record set with the greatest estimate; its highest
// rep-max record is named (beating a higher rep count implies the lower ones).
std::vector<std::string> record_lines(const std::vector<LogEntry>& others, const std::vector<LogEntry>& sets);

}  // namespace vantorq::gui
