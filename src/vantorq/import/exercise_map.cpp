/*
 * Finds the name under which an imported exercise is logged. map_exercise asks the lifter's
 * remembered choices first, then builtin_mapping, and falls back to the name as given, so it has
 * an answer for every name. builtin_mapping reads one table, built by lookup on first use from the
 * catalogue and TABLE and shared by all later calls. parse_mapping and mapping_text turn the
 * remembered choices from and to JSON text; loading and storing that text is left to the caller.
 */
#include "vantorq/import/exercise_map.h"

#include <array>
#include <cctype>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "vantorq/exercises.h"

namespace vantorq::import {

namespace {

// Names written by Strong and Hevy ("Squat (Barbell)") and FitNotes ("Barbell
// Squat"), onto catalogue names.
constexpr std::pair<std::string_view, std::string_view> TABLE[] = {
    {"Squat (Barbell)", "Squat"},
    {"Barbell Squat", "Squat"},
    {"Back Squat", "Squat"},
    {"Back Squat (Barbell)", "Squat"},
    {"High Bar Squat", "Squat"},
    {"Low Bar Squat", "Squat"},
    {"Bench Press (Barbell)", "Bench Press"},
    {"Flat Barbell Bench Press", "Bench Press"},
    {"Barbell Bench Press", "Bench Press"},
    {"Deadlift (Barbell)", "Deadlift"},
    {"Barbell Deadlift", "Deadlift"},
    {"Conventional Deadlift", "Deadlift"},
    {"Overhead Press (Barbell)", "Overhead Press"},
    {"Barbell Overhead Press", "Overhead Press"},
    {"Standing Overhead Press", "Overhead Press"},
    {"Strict Military Press (Barbell)", "Overhead Press"},
    {"Military Press", "Overhead Press"},
    {"Standing Military Press", "Overhead Press"},
    {"Shoulder Press (Standing) (Barbell)", "Overhead Press"},
    {"Front Squat (Barbell)", "Front Squat"},
    {"Barbell Front Squat", "Front Squat"},
    {"Box Squat (Barbell)", "Box Squat"},
    {"Barbell Box Squat", "Box Squat"},
    {"Pause Squat (Barbell)", "Pause Squat"},
    {"Paused Squat", "Pause Squat"},
    {"Safety Bar Squat (Barbell)", "Safety Bar Squat"},
    {"Safety Squat Bar Squat", "Safety Bar Squat"},
    {"Pin Squat (Barbell)", "Pin Squat"},
    {"Tempo Squat (Barbell)", "Tempo Squat"},
    {"Romanian Deadlift (Barbell)", "Romanian Deadlift"},
    {"Barbell Romanian Deadlift", "Romanian Deadlift"},
    {"Deficit Deadlift (Barbell)", "Deficit Deadlift"},
    {"Rack Pull (Barbell)", "Rack Pull"},
    {"Barbell Rack Pull", "Rack Pull"},
    {"Block Pull (Barbell)", "Block Pull"},
    {"Sumo Deadlift (Barbell)", "Sumo Deadlift"},
    {"Barbell Sumo Deadlift", "Sumo Deadlift"},
    {"Paused Deadlift (Barbell)", "Paused Deadlift"},
    {"Snatch Grip Deadlift (Barbell)", "Snatch-Grip Deadlift"},
    {"Snatch Grip Deadlift", "Snatch-Grip Deadlift"},
    {"Close Grip Bench Press (Barbell)", "Close-Grip Bench Press"},
    {"Bench Press - Close Grip (Barbell)", "Close-Grip Bench Press"},
    {"Close Grip Barbell Bench Press", "Close-Grip Bench Press"},
    {"Close Grip Bench Press", "Close-Grip Bench Press"},
    {"Incline Bench Press (Barbell)", "Incline Bench Press"},
    {"Incline Barbell Bench Press", "Incline Bench Press"},
    {"Paused Bench Press (Barbell)", "Pause Bench Press"},
    {"Pause Bench Press (Barbell)", "Pause Bench Press"},
    {"Floor Press (Barbell)", "Floor Press"},
    {"Barbell Floor Press", "Floor Press"},
    {"Spoto Press (Barbell)", "Spoto Press"},
    {"Push Press (Barbell)", "Push Press"},
    {"Barbell Push Press", "Push Press"},
    {"Seated Overhead Press (Barbell)", "Seated Overhead Press"},
    {"Seated Barbell Overhead Press", "Seated Overhead Press"},
    {"Behind the Neck Press (Barbell)", "Behind-the-Neck Press"},
    {"Behind The Neck Press", "Behind-the-Neck Press"},
    {"Bent Over Row (Barbell)", "Barbell Row"},
    {"Barbell Bent Over Row", "Barbell Row"},
    {"Pendlay Row (Barbell)", "Barbell Row"},
    {"Bent Over One Arm Row (Dumbbell)", "One-Arm Dumbbell Row"},
    {"Dumbbell Row", "One-Arm Dumbbell Row"},
    {"One Arm Dumbbell Row", "One-Arm Dumbbell Row"},
    {"Bicep Curl (Dumbbell)", "Dumbbell Curl"},
    {"Dumbbell Bicep Curl", "Dumbbell Curl"},
    {"Hammer Curl (Dumbbell)", "Hammer Curl"},
    {"Dumbbell Hammer Curl", "Hammer Curl"},
    {"Chin Up", "Chin-up"},
    {"Chin Up (Weighted)", "Chin-up"},
    {"Chin-Up", "Chin-up"},
    {"Lat Pulldown (Cable)", "Lat Pulldown"},
    {"Lat Pulldown (Machine)", "Lat Pulldown"},
    {"Face Pull (Cable)", "Face Pull"},
    {"Cable Face Pull", "Face Pull"},
    {"Triceps Pushdown (Cable - Straight Bar)", "Triceps Pushdown"},
    {"Triceps Pushdown", "Triceps Pushdown"},
    {"Cable Tricep Pushdown", "Triceps Pushdown"},
    {"Lateral Raise (Dumbbell)", "Lateral Raise"},
    {"Lateral Dumbbell Raise", "Lateral Raise"},
    {"Incline Bench Press (Dumbbell)", "Incline Dumbbell Press"},
    {"Incline Dumbbell Bench Press", "Incline Dumbbell Press"},
    {"Walking Lunge (Dumbbell)", "Walking Lunge"},
    {"Dumbbell Walking Lunge", "Walking Lunge"},
    {"Leg Press (Machine)", "Leg Press"},
    {"Hanging Leg Raise", "Hanging Leg Raise"},
    {"Triceps Dip", "Dip"},
    {"Dips", "Dip"},
    {"Back Extension (Hyperextension)", "Back Extension"},
    {"Hyperextension", "Back Extension"},
    {"Good Morning (Barbell)", "Good Morning"},
    {"Barbell Good Morning", "Good Morning"},
    {"Glute Ham Raise", "Glute-Ham Raise"},
    {"Reverse Hyperextension", "Reverse Hyper"},
    {"Box Jump", "Box Jump"},
    {"Clean and Jerk (Barbell)", "Clean & Jerk"},
    {"Snatch (Barbell)", "Snatch"},
};

// Changes case only, byte by byte. Spaces, hyphens and brackets still have to match, which is why
// TABLE lists both "Chin Up" and "Chin-Up". The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which bytes above 127 can be.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The keys are folded names and the values catalogue names in their proper spelling, so a search
// must fold its text first. The table is built once, even when several threads arrive together,
// and is not rebuilt if the catalogue changes later.
const std::unordered_map<std::string, std::string>& lookup() {
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> out;
    // Catalogue names under any case first; the table's names may not shadow them.
    for (const Exercise& e : CATALOG()) out.emplace(folded(e.name), e.name);
    // An entry whose target the catalogue lacks is left out, so a result is never a name the
    // catalogue did not have. emplace keeps the first value of a key: "Chin-Up" folds to
    // "chin-up", and if the catalogue has "Chin-up" that key is already taken. "Squat (Barbell)"
    // is stored as "squat (barbell)" with the value "Squat".
    for (const auto& [from, to] : TABLE)
      if (CATALOG().contains(to)) out.emplace(folded(from), std::string(to));
    return out;
  }();
  return table;
}

}  // namespace

// Gives a copy of the catalogue's spelling, so "BARBELL SQUAT" becomes "Squat" if the catalogue
// has it. The name is not trimmed; a stray space at either end makes it unknown.
std::optional<std::string> builtin_mapping(std::string_view name) {
  auto it = lookup().find(folded(name));
  if (it == lookup().end()) return std::nullopt;
  return it->second;
}

std::string map_exercise(std::string_view name, const Mapping& remembered) {
  // Remembered names are matched exactly, case included, and the chosen name is not checked
  // against the catalogue. A name remembered as itself stops the built-in table: with "Dips" kept
  // as "Dips" the result is "Dips", where the table could have given "Dip". An empty choice counts
  // as none.
  if (auto it = remembered.find(std::string(name)); it != remembered.end() && !it->second.empty()) return it->second;
  if (auto m = builtin_mapping(name)) return *m;
  return std::string(name);
}

Mapping parse_mapping(std::string_view json_text) {
  Mapping out;
  // With exceptions turned off, broken JSON gives a discarded value, which is no object, so it
  // ends in the same empty mapping as valid JSON of another kind, such as a list.
  auto j = nlohmann::json::parse(json_text, nullptr, false);
  if (!j.is_object()) return out;
  // An entry of the wrong type is passed over by itself, and the others are kept. Empty values are
  // let through here; map_exercise ignores them.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.value().is_string() && !it.key().empty()) out[it.key()] = it.value().get<std::string>();
  return out;
}

std::string mapping_text(const Mapping& mapping) {
  // Starts as an object so that an empty mapping is written as "{}"; a default value would be
  // written as "null".
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [from, to] : mapping) j[from] = to;
  // The names must be valid UTF-8, as dump throws on other bytes. Keys come out sorted, so equal
  // mappings give equal text.
  return j.dump();
}

}  // namespace vantorq::import
