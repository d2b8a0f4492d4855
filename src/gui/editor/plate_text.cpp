/*
 * Turns a barbell weight, given as a number or as typed text, into a cell and tooltip for its
 * plates, and answers two related questions about lifts and target texts. The text form parses
 * first and then passes to the numeric one, so a single guard decides what gets a hint.
 */
#include "gui/editor/plate_text.h"

#include <QStringList>

#include "gui/shared_values.h"
#include "vantorq/exercises.h"

namespace vantorq::gui {

PlateHint plate_hint(std::string_view exercise, double weight, const PlateSetup& setup, const QString& unit) {
  // Written as !(weight > 0) so that NaN, which fails the comparison, is turned away along with
  // zero and negatives.
  if (!is_barbell(exercise) || !(weight > 0)) return {};
  const PlateSolution s = solve_plates(weight, setup);
  return {qs(plates_cell(s)), qs(plates_tooltip(weight, s, setup, unit.toStdString()))};
}

PlateHint plate_hint(std::string_view exercise, const QString& weight_text, const PlateSetup& setup,
                     const QString& unit) {
  auto w = num(weight_text);
  return w ? plate_hint(exercise, *w, setup, unit) : PlateHint{};
}

bool is_loaded_lift(std::string_view exercise, double weight) {
  if (!(weight > 0) || is_plyo(exercise)) return false;
  // Custom and imported names: the drills measured in height, distance or time.
  static const QStringList NOT_LIFTS = {"jump",          "hop",   "bound", "throw", "toss",   "slam",    "med ball",
                                        "medicine ball", "plank", "hold",  "carry", "sprint", "wall sit"};
  const QString name = QString::fromUtf8(exercise.data(), static_cast<int>(exercise.size())).toLower();
  // Matches anywhere in the lowercased name, so "Box Jumps" is caught by "jump".
  for (const QString& word : NOT_LIFTS)
    if (name.contains(word)) return false;
  return true;
}

std::optional<double> target_weight(const QString& target) {
  // "185 x 6" splits into "185", "x" and "6".
  const QStringList parts = target.trimmed().split(' ', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  return num(parts.front());
}

}  // namespace vantorq::gui
