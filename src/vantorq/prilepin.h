#pragma once
// Prilepin's chart and the rule that turns a percentage of a max into a load.

#include <array>
#include <utility>

namespace vantorq {

struct Zone {
  double low;                        // percent of max, inclusive
  double high;                       // percent of max, exclusive
  std::pair<int, int> reps_per_set;  // (lo, hi)
  int optimal_total;
  std::pair<int, int> total_range;  // (min, max)
};

inline constexpr std::array<Zone, 4> ZONES{{
    {0, 70, {3, 6}, 24, {18, 30}},
    {70, 80, {3, 6}, 18, {12, 24}},
    {80, 90, {2, 4}, 15, {10, 20}},
    {90, 100.01, {1, 2}, 7, {4, 10}},
}};

// The zone of a percentage in (0, 100]; anything else throws std::invalid_argument
// "percent must be in (0, 100], got {percent}".
const Zone& zone_for(double percent);

// one_rep_max x percent / 100 as a whole multiple of increment (ties to even).
double load(double one_rep_max, double percent, double increment = 2.5);

}  // namespace vantorq
