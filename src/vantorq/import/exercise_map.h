#pragma once
// Which catalogue exercise another app's exercise name stands for: a built-in
// table of the apps' common names, overridden by the lifter's own choices
// (kept in the local setting `import_exercise_map`). Every other name is kept
// as a custom exercise under its own name.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorq::import {

// The local setting that remembers the lifter's choices (a JSON object from
// the file's name to the chosen name; the same name means "keep as is").
inline constexpr std::string_view MAPPING_SETTING = "import_exercise_map";

using Mapping = std::map<std::string, std::string>;

// The catalogue name of the running edition that `name` stands for, or
// nullopt: the table's entry, else a catalogue name equal but for case.
std::optional<std::string> builtin_mapping(std::string_view name);

// The name a set of `name` is logged under: the remembered choice, else the
// built-in mapping, else `name` itself.
std::string map_exercise(std::string_view name, const Mapping& remembered);

// The setting's text read (anything unreadable counts as no choices) and written.
Mapping parse_mapping(std::string_view json_text);
std::string mapping_text(const Mapping& mapping);

}  // namespace vantorq::import
