#pragma once
// The build's edition and version. The edition key is read once from the
// environment variable VANTORQ_EDITION, on the first call of edition(), and is
// fixed for the life of the process. Programs call edition() first thing so
// that every later table sees the same key.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vantorq {

// Package version shown to the lifter and compared by the update check.
inline constexpr std::string_view VERSION = "2.3.1";

inline constexpr std::string_view DEFAULT_EDITION = "standard";

// Application name per edition key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> NAMES{{
    {"standard", "Vantorq"},
    {"supertotal", "Vantorq Supertotal"},
}};

// The edition key (EDITION): the value of VANTORQ_EDITION when first asked,
// "standard" when the variable is not set. Not validated: a set but empty
// variable gives "", a misspelt key is kept as it stands.
const std::string& edition();

// True exactly when the edition key is "supertotal".
bool is_supertotal();

// The edition's name from NAMES; "Vantorq" for a key NAMES lacks.
std::string app_name();

}  // namespace vantorq
