// Plate loading as a bounded change-making problem over whole units.
#include "vantorq/plates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>

#include "vantorq/exercises.h"
#include "vantorq/util.h"

namespace vantorq {

namespace {

// Weights are taken to a thousandth; a setup's unit is the greatest common
// divisor of the bar's and the plates' thousandths, so every sum is exact.
std::int64_t milli(double w) { return static_cast<std::int64_t>(std::llround(w * 1000.0)); }

struct Stock {
  std::int64_t units;  // one plate, in setup units
  double weight;
  int pairs;
};

}  // namespace

PlateSetup default_plate_setup(std::string_view unit) {
  if (unit == "kg") return {20, {{25, 2}, {20, 2}, {15, 2}, {10, 2}, {5, 2}, {2.5, 2}, {1.25, 2}}};
  return {45, {{45, 2}, {35, 2}, {25, 2}, {10, 2}, {5, 2}, {2.5, 2}}};
}

PlateSolution solve_plates(double weight, const PlateSetup& setup) {
  PlateSolution out;
  if (!std::isfinite(weight) || weight <= 0 || weight > 1e9 || !std::isfinite(setup.bar) || setup.bar < 0) return out;

  std::vector<Stock> stock;
  for (const auto& p : setup.plates)
    if (std::isfinite(p.weight) && p.weight > 0 && p.pairs > 0 && milli(p.weight) > 0)
      stock.push_back({milli(p.weight), p.weight, std::min(p.pairs, 100)});
  std::sort(stock.begin(), stock.end(), [](const Stock& a, const Stock& b) { return a.units > b.units; });

  std::int64_t unit = milli(setup.bar);
  for (const auto& s : stock) unit = std::gcd(unit, s.units);
  if (unit <= 0) unit = 1;
  const std::int64_t bar = milli(setup.bar) / unit;
  for (auto& s : stock) s.units /= unit;

  std::int64_t limit = 0;
  for (const auto& s : stock) limit += s.units * s.pairs;
  // A setup so fine-grained that the table would be huge is cut to what a bar can hold.
  limit = std::min<std::int64_t>(limit, 200'000);

  // Bounded change-making, one plate size per layer from the lightest up:
  // fewest[k][sum] = fewest plates of sizes k and lighter making `sum`;
  // pick[k][sum] = how many of size k that best way uses. At each size the
  // most plates of it win among equal counts, so heavier plates come first.
  const auto n = static_cast<std::size_t>(limit + 1);
  const std::size_t kinds = stock.size();
  constexpr int NONE = std::numeric_limits<int>::max();
  std::vector<std::vector<int>> fewest(kinds + 1, std::vector<int>(n, NONE));
  std::vector<std::vector<std::uint8_t>> pick(kinds + 1, std::vector<std::uint8_t>(n, 0));
  fewest[0][0] = 0;  // layer 0: no plate at all
  for (std::size_t layer = 1; layer <= kinds; ++layer) {
    const Stock& k = stock[kinds - layer];  // lightest first
    for (std::size_t s = 0; s < n; ++s) {
      int best = NONE;
      int chosen = 0;
      for (int c = 0; c <= k.pairs && static_cast<std::int64_t>(c) * k.units <= static_cast<std::int64_t>(s); ++c) {
        const int rest = fewest[layer - 1][s - static_cast<std::size_t>(c * k.units)];
        if (rest == NONE) continue;
        if (rest + c <= best) {
          best = rest + c;
          chosen = c;
        }
      }
      fewest[layer][s] = best;
      pick[layer][s] = static_cast<std::uint8_t>(chosen);
    }
  }
  const std::vector<int>& total_plates = fewest[kinds];

  auto load_at = [&](std::int64_t side) {
    PlateLoad l;
    auto s = static_cast<std::size_t>(side);
    for (std::size_t layer = kinds; layer >= 1; --layer) {
      const Stock& k = stock[kinds - layer];
      const int c = pick[layer][s];
      for (int i = 0; i < c; ++i) l.per_side.push_back(k.weight);
      s -= static_cast<std::size_t>(c * k.units);
    }
    l.total = static_cast<double>((bar + 2 * side) * unit) / 1000.0;
    return l;
  };
  auto reachable = [&](std::int64_t side) {
    return side >= 0 && side <= limit && total_plates[static_cast<std::size_t>(side)] != NONE;
  };

  // The asked weight in units, as a fraction of a unit when it falls between.
  const double asked = weight * 1000.0 / static_cast<double>(unit);
  const std::int64_t whole = std::llround(asked);
  const bool on_grid = std::fabs(asked - static_cast<double>(whole)) < 1e-6;
  if (on_grid && (whole - bar) % 2 == 0 && reachable((whole - bar) / 2)) {
    out.exact = load_at((whole - bar) / 2);
    return out;
  }
  // Nearest loadable totals: bar + 2 * side strictly below and above the ask.
  const double side_asked = (asked - static_cast<double>(bar)) / 2.0;
  for (auto s = static_cast<std::int64_t>(std::ceil(side_asked - 1e-9)) - 1; s >= 0; --s) {
    if (s > limit) s = limit;
    if (reachable(s)) {
      out.below = load_at(s);
      break;
    }
  }
  for (auto s = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(side_asked + 1e-9)) + 1); s <= limit;
       ++s) {
    if (reachable(s)) {
      out.above = load_at(s);
      break;
    }
  }
  return out;
}

std::string plates_text(const PlateLoad& load) {
  if (load.per_side.empty()) return "bar";
  std::string s;
  for (double p : load.per_side) {
    if (!s.empty()) s += " + ";
    s += fmt_num(p);
  }
  return s;
}

std::string plates_cell(const PlateSolution& s) {
  if (s.exact) return plates_text(*s.exact);
  if (s.below && s.above) return "~ " + fmt_num(s.below->total) + " / " + fmt_num(s.above->total);
  if (s.below) return "~ " + fmt_num(s.below->total);
  if (s.above) return "~ " + fmt_num(s.above->total);
  return {};
}

std::string plates_tooltip(double weight, const PlateSolution& s, const PlateSetup& setup, std::string_view unit) {
  const std::string u(unit);
  const std::string bar = " (bar " + fmt_num(setup.bar) + " " + u + ")";
  if (s.exact) return "Per side: " + plates_text(*s.exact) + bar;
  if (!s.below && !s.above) return {};
  std::string text = "Can't load " + fmt_num(weight) + " " + u + " exactly" + bar + ".";
  if (s.below) text += "\nBelow: " + fmt_num(s.below->total) + " = per side " + plates_text(*s.below);
  if (s.above) text += "\nAbove: " + fmt_num(s.above->total) + " = per side " + plates_text(*s.above);
  return text;
}

std::string plates_setting_text(const std::vector<PlateStock>& plates) {
  std::string s;
  for (const auto& p : plates) {
    if (!s.empty()) s += ' ';
    s += fmt_num(p.weight) + "x" + std::to_string(p.pairs);
  }
  return s;
}

std::optional<std::vector<PlateStock>> parse_plates_setting(std::string_view text) {
  std::vector<PlateStock> out;
  std::string t(text);
  std::replace(t.begin(), t.end(), ',', ' ');
  std::istringstream in(t);
  std::string part;
  while (in >> part) {
    auto x = part.find_first_of("xX");
    if (x == std::string::npos) continue;
    auto w = parse_num(part.substr(0, x));
    auto n = parse_int(part.substr(x + 1));
    if (!w || !n || *n < 0 || *n > 100) continue;
    out.push_back({*w, static_cast<int>(*n)});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_barbell(std::string_view exercise) {
  if (exercise == "Barbell Row" || exercise == "Good Morning") return true;
  const Exercise* e = CATALOG().find(exercise);
  return e && (e->category == "main" || e->category == "variation");
}

}  // namespace vantorq
