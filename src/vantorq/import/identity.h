#pragma once
// Stable identities of imported sets, derived from the source alone, so that
// importing the same file again finds every set already present.

#include <cstdint>
#include <string>
#include <vector>

#include "vantorq/import/formats.h"
#include "vantorq/tracking.h"

namespace vantorq::import {

// A set's identity before its occurrence number: a 128-bit hash of the app,
// the workout start, the exercise as the file names it, the set order, the
// weight and its unit, and the reps.
struct IdentityKey {
  std::uint64_t high = 0, low = 0;
  bool operator==(const IdentityKey&) const = default;
  auto operator<=>(const IdentityKey&) const = default;
};
IdentityKey identity_key(App app, const SourceSet& set);

// One identity per set, in order: "imp:{app}:{32 hex digits}", the key with
// the occurrence number among the earlier sets of the same key mixed in
// (identical rows stay separate sets). A Vantorq row of a planned session
// keeps the session form set:{week}:{day}:{exercise}:{set} (from `sets`).
std::vector<std::string> derive_identities(App app, const std::vector<IdentityKey>& keys,
                                           const std::vector<LogEntry>& sets);

}  // namespace vantorq::import
