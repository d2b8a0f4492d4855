/*
 * Loads the bar, plates and rest times from the Store and saves them under the same keys. Each
 * value falls back to its own default when missing or rejected, so one bad entry leaves the others
 * in force.
 */
#include "vantorq/gym_settings.h"

#include "vantorq/util.h"

namespace vantorq {

namespace {

int seconds_or(const Store& store, std::string_view key, int fallback) {
  auto v = store.get(key);
  if (!v) return fallback;
  auto n = parse_int(*v);
  // 3600 is kept, while 0 or 3601 gives the fallback. The range test comes before the cast, so a
  // larger number is never narrowed to int.
  return n && *n > 0 && *n <= 3600 ? static_cast<int>(*n) : fallback;
}

}  // namespace

GymSettings gym_settings(const Store& store, std::string_view unit) {
  GymSettings g;
  g.plates = default_plate_setup(unit);
  if (auto bar = store.get("bar_weight")) {
    // An empty bar (0) is allowed: plates loaded on a loading pin.
    if (auto w = parse_real(*bar); w && *w >= 0 && *w < 1e6) g.plates.bar = *w;
  }
  if (auto plates = store.get("plates"))
    if (auto parsed = parse_plates_setting(*plates)) g.plates.plates = *parsed;
  const RestDefaults d;
  g.rest.heavy = seconds_or(store, "rest_heavy", d.heavy);
  g.rest.medium = seconds_or(store, "rest_medium", d.medium);
  g.rest.light = seconds_or(store, "rest_light", d.light);
  g.rest.jump = seconds_or(store, "rest_jump", d.jump);
  return g;
}

void save_gym_settings(Store& store, const GymSettings& g) {
  store.set("bar_weight", fmt_num(g.plates.bar));
  store.set("plates", plates_setting_text(g.plates.plates));
  store.set("rest_heavy", g.rest.heavy);
  store.set("rest_medium", g.rest.medium);
  store.set("rest_light", g.rest.light);
  store.set("rest_jump", g.rest.jump);
}

}  // namespace vantorq
