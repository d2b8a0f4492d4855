// The store's side of a session: the settings and sets read from it, and a
// saved session written to it. The computation itself (workout.cpp) takes
// values only, so that the server and the desktop share it.
#include <utility>

#include "vantorq/storage.h"
#include "vantorq/workout.h"

namespace vantorq {

Settings Settings::from_store(const Store& store) {
  return from_values(
      [&store](const std::string& key, const std::string& fallback) { return store.get(key, fallback); });
}

std::vector<WorkoutBlock> workout_model(const Store& store, int week, int day, const Settings& cfg, bool use_saved) {
  return workout_model(store.lifts(), week, day, cfg, use_saved);
}

SaveResult save_workout(Store& store, int week, int day, const std::vector<WorkoutBlock>& blocks, const Settings& cfg) {
  SessionSets sets = session_sets(blocks, week, day, cfg);
  SaveResult result;
  result.problems = std::move(sets.problems);

  // The comparison sets: every set outside this session, read before the write.
  std::vector<LogEntry> others;
  for (LogEntry& e : store.lifts())
    if (!(e.week == week && e.day == day)) others.push_back(std::move(e));

  result.saved = store.save_workout(week, day, sets.entries);
  std::vector<LogEntry> done_sets;
  for (const LogEntry& e : result.saved)
    if (e.done) done_sets.push_back(e);
  result.prs = workout_prs(others, done_sets);
  return result;
}

std::pair<int, int> day_progress(const Store& store, int week, int day) {
  return day_progress(store.workout(week, day), week, day);
}

}  // namespace vantorq
