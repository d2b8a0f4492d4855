#pragma once
// Plate loading: which plates go on each side of the bar for a weight, with
// the lifter's bar and the plates they own. Solved exactly in whole units of
// the finest step the plates allow (no floating-point drift), so it is cheap
// enough to run on every keystroke.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorq {

// One plate size and how many pairs of it are owned (one plate per side each).
struct PlateStock {
  double weight = 0;
  int pairs = 0;
};

struct PlateSetup {
  double bar = 20;
  std::vector<PlateStock> plates;  // any order; sizes without pairs are ignored
};

// 20 kg bar with 25, 20, 15, 10, 5, 2.5 and 1.25 kg plates, or a 45 lb bar
// with 45, 35, 25, 10, 5 and 2.5 lb plates; two pairs of each.
PlateSetup default_plate_setup(std::string_view unit);

// A loadable weight: the total and the plates on one side, heaviest first.
struct PlateLoad {
  double total = 0;
  std::vector<double> per_side;
};

// The answer for one weight: `exact` when it can be loaded as asked;
// otherwise the nearest loadable weight below and above (each absent when
// there is none, for example below the bar or beyond every plate owned).
struct PlateSolution {
  std::optional<PlateLoad> exact;
  std::optional<PlateLoad> below;
  std::optional<PlateLoad> above;
};

// Fewest plates first; among equal counts the heavier plates first.
// A weight that is not a finite number above 0 has no solution at all.
PlateSolution solve_plates(double weight, const PlateSetup& setup);

// "20 + 10 + 2.5" for one side; "bar" for the empty bar.
std::string plates_text(const PlateLoad& load);

// The compact column text: the plates when exact; otherwise the nearest
// weights, as "~ 100 / 102.5"; empty when nothing fits.
std::string plates_cell(const PlateSolution& s);

// One or two lines for a tooltip, naming the unit and the bar.
std::string plates_tooltip(double weight, const PlateSolution& s, const PlateSetup& setup, std::string_view unit);

// "25x2 20x2 1.25x2": plate sizes with their pairs, the stored form of the
// plates owned. Reading skips parts that are not "size x pairs" with a size
// above 0 and whole pairs of 0 or more; nullopt when no part is usable.
std::string plates_setting_text(const std::vector<PlateStock>& plates);
std::optional<std::vector<PlateStock>> parse_plates_setting(std::string_view text);

// Main lifts and their variations, plus the barbell accessories.
bool is_barbell(std::string_view exercise);

}  // namespace vantorq
