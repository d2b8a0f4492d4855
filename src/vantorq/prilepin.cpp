#include "vantorq/prilepin.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "vantorq/util.h"

namespace vantorq {

namespace {
// Shortest text that reads back as the same double ("100.005", "-5").
std::string as_passed(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}
}  // namespace

const Zone& zone_for(double percent) {
  if (!(percent > 0) || percent > 100)
    throw std::invalid_argument("percent must be in (0, 100], got " + as_passed(percent));
  for (const Zone& z : ZONES)
    if (z.low <= percent && percent < z.high) return z;
  return ZONES.back();  // unreachable: every value in (0, 100] has a zone
}

double load(double one_rep_max, double percent, double increment) {
  double steps = one_rep_max * percent / 100.0 / increment;
  return round_half_even(steps) * increment;
}

}  // namespace vantorq
