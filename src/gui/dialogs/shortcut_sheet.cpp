/*
 * Turns a fixed table of keys and descriptions into one HTML table, built afresh at each call. It
 * only describes the shortcuts and binds none, so a changed shortcut has to be changed here as
 * well.
 */
#include "gui/dialogs/shortcut_sheet.h"

#include <QStringList>

namespace vantorq::gui {

namespace {

struct Key {
  const char* keys;  // empty: a section heading in `what`
  const char* what;
};

// Rows appear in this order, and each belongs to the nearest heading above it, so a new shortcut
// goes below its own heading. The same key may appear under several headings, as Enter does.
const Key SHEET[] = {
    {"", "Anywhere"},
    {"Ctrl+1 ... Ctrl+6", "Show Start, Program, Progress, PRs, Body, Log"},
    {"Ctrl+S", "Save: the workout (Program, and any unsaved workout from other tabs), the intake (Start)"},
    {"Ctrl+Z", "Undo the last change or deletion"},
    {"Ctrl+Shift+Z, Ctrl+Y", "Redo"},
    {"Ctrl+E", "Export workbook"},
    {"Ctrl+Q", "Quit"},
    {"F1, Ctrl+/", "This sheet"},
    {"", "Program tab (the workout editor)"},
    {"Tab / Shift+Tab", "Next / previous field: weight, reps, RPE, Done, set by set, exercise by exercise"},
    {"Enter", "Next field, like Tab; on \"+ Add set\": add a set"},
    {"Space", "Tick or untick the row's Done (starts the rest timer)"},
    {"Ctrl+Enter", "Add a set to the exercise"},
    {"Alt+Left / Alt+Right", "Previous / next training day"},
    {"", "Rest timer"},
    {"Ctrl+P", "Pause or resume"},
    {"Ctrl+=", "Add 30 seconds"},
    {"Ctrl+.", "Skip the rest"},
    {"", "Log tab"},
    {"Enter", "In Weight or Reps: add the set"},
    {"Delete", "Delete the selected sets (Ctrl+Z brings them back)"},
    {"", "Start tab"},
    {"Enter", "In a starting max's Weight or Reps: Add; in Bar or Plates: Save"},
    {"Enter", "In Bodyweight this week (Program tab): Save"},
};

// Entries are written as plain text; escaping here keeps quotes, ampersands and angle brackets
// from being read as markup.
QString escaped(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

}  // namespace

QString shortcut_sheet() {
  // A table of two columns: a long description wraps in its own column,
  // never under the keys.
  QString html = "<table cellspacing='0' cellpadding='3'>";
  for (const Key& k : SHEET) {
    // A row without keys spans both columns as a bold heading. For the others, a single arg() call
    // fills both cells, so a percent sign and digit in the first text wouldn't be replaced by the
    // second.
    if (!*k.keys) html += QString("<tr><td colspan='2'><b>%1</b></td></tr>").arg(escaped(k.what));
    else
      html += QString("<tr><td style='white-space: nowrap; padding-right: 12px'>%1</td><td>%2</td></tr>")
                  .arg(escaped(k.keys), escaped(k.what));
  }
  return html + "</table>";
}

}  // namespace vantorq::gui
