#pragma once
// Stable identities of imported sets, derived from the source alone, so that
// importing the same file again finds every set already present.

#include <string>
#include <vector>

#include "vantorq/import/formats.h"

namespace vantorq::import {

// One identity per set, in order: "imp:{app}:{32 hex digits}" hashed from the
// app, the workout start, the exercise as the file names it, the set order,
// the weight and its unit, the reps, and the occurrence number among the
// earlier sets that agree on all of these (identical rows stay separate sets).
// A Vantorq row of a planned session keeps the session form set:{week}:{day}:{exercise}:{set}.
std::vector<std::string> derive_identities(App app, const std::vector<SourceSet>& sets);

}  // namespace vantorq::import
