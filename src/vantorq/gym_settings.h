#pragma once
// The lifter's equipment and rest lengths, kept as settings of this device:
// the bar, the plates owned and the rest after heavy, medium, other and jump
// sets. They stay on the device (they are not among SYNCED_SETTINGS): the
// bar and plates belong to the place where the device is used, and devices of
// older versions would drop these keys anyway.

#include <string_view>

#include "vantorq/plates.h"
#include "vantorq/rest_timer.h"
#include "vantorq/storage.h"

namespace vantorq {

struct GymSettings {
  PlateSetup plates;
  RestDefaults rest;
};

// The stored values; a key that is absent or unusable gives its default
// (bar and plates by the unit, "lb" or "kg").
GymSettings gym_settings(const Store& store, std::string_view unit);

// Writes the keys whose text changed.
void save_gym_settings(Store& store, const GymSettings& g);

}  // namespace vantorq
