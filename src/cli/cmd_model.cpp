// `plan`: the running edition's whole year plan as JSON.

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/cli.h"
#include "vantorq/program.h"

namespace vantorq::cli {
namespace {

// Prints the year's sessions as one JSON array, each with its week, cycle, phase and day and a
// nested array of exercises. The plan comes from build_program alone, and no store is opened.
int run_plan(Context& ctx) {
  if (!ctx.args.empty()) {
    ctx.err << "usage: vantorq-cli plan\n";
    return 2;
  }
  // ordered_json keeps keys in the order they are assigned; plain json would sort them by name.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Session& s : build_program()) {
    nlohmann::ordered_json exercises = nlohmann::ordered_json::array();
    for (const Prescription& p : s.exercises) {
      nlohmann::ordered_json e;
      e["exercise"] = p.exercise;
      e["sets"] = p.sets;
      e["reps"] = p.reps;
      // The key is present even without a percentage, as null, so every exercise has the same
      // fields.
      e["percent"] = p.percent ? nlohmann::ordered_json(*p.percent) : nlohmann::ordered_json(nullptr);
      e["note"] = p.note;
      e["kind"] = p.kind;
      exercises.push_back(std::move(e));
    }
    nlohmann::ordered_json session;
    session["week"] = s.week;
    session["cycle"] = s.cycle;
    session["phase"] = s.phase;
    session["day_index"] = s.day_index;
    session["day"] = s.day;
    session["exercises"] = std::move(exercises);
    out.push_back(std::move(session));
  }
  ctx.out << out.dump(2) << "\n";
  return 0;
}

const bool registered_plan =
    register_command({"plan", "plan", "print the edition's whole year plan as JSON", run_plan});

}  // namespace
}  // namespace vantorq::cli
