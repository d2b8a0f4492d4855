#pragma once
// The plates per side of a barbell weight, as the editor and the Log show
// them: a compact cell ("20 + 10 + 2.5") and a tooltip.

#include <QString>

#include <string_view>

#include "vantorq/plates.h"

namespace vantorq::gui {

struct PlateHint {
  QString cell;
  QString tooltip;
};

// Empty for an exercise that is not a barbell lift or a weight that is not a
// number above 0.
PlateHint plate_hint(std::string_view exercise, double weight, const PlateSetup& setup, const QString& unit);
PlateHint plate_hint(std::string_view exercise, const QString& weight_text, const PlateSetup& setup,
                     const QString& unit);

// True where an estimated one-rep max means something: a loaded lift (a
// weight above 0), not a jump, throw or other plyometric drill, nor a timed
// hold such as a plank or a carry.
bool is_loaded_lift(std::string_view exercise, double weight);

// The weight at the start of a target text ("185 x 6" gives 185).
std::optional<double> target_weight(const QString& target);

}  // namespace vantorq::gui
