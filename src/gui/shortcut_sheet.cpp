/*
 * Supplies the keyboard help as one plain text, grouped by the part of the window where the keys
 * work.
 */
#include "gui/shortcut_sheet.h"

#include <QStringList>

namespace vantorq::gui {

QString shortcut_sheet() {
  // Headings start at the margin; entries are indented by two spaces, with a tab between the keys
  // and their action. The text is fixed and not read from the actual bindings, so a changed
  // shortcut must be edited here as well.
  const QStringList lines = {
      "Anywhere",
      "  Ctrl+1 ... Ctrl+6\tShow Start, Program, Progress, PRs, Body, Log",
      "  Ctrl+Z\tUndo the last change or deletion",
      "  Ctrl+Shift+Z, Ctrl+Y\tRedo",
      "  Ctrl+E\tExport workbook",
      "  Ctrl+Q\tQuit",
      "  F1, Ctrl+/\tThis sheet",
      "",
      "Program tab (the workout editor)",
      "  Tab / Shift+Tab\tNext / previous field: weight, reps, RPE, Done, row by row",
      "  Enter\tNext field, like Tab",
      "  Space\tTick or untick the row's Done (starts the rest timer)",
      "  Ctrl+Enter\tAdd a set to the exercise",
      "  Ctrl+S\tSave workout",
      "  Alt+Left / Alt+Right\tPrevious / next training day",
      "",
      "Rest timer",
      "  Ctrl+P\tPause or resume",
      "  Ctrl+=\tAdd 30 seconds",
      "  Ctrl+.\tSkip the rest",
      "",
      "Log tab",
      "  Delete\tDelete the selected sets (Ctrl+Z brings them back)",
      "",
      "Start tab",
      "  Enter\tIn a starting max's Weight or Reps: Add; in Bar or Plates: Save",
      "  Enter\tIn Bodyweight this week (Program tab): Save",
  };
  return lines.join("\n");
}

}  // namespace vantorq::gui
