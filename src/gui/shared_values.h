#pragma once
// Values the window's tabs share, and the conventions every tab follows.
//
// The pieces every tab uses live beside it, one header per purpose:
// palette.h (colours), text_var.h (observable texts and their bindings),
// dialogs.h (message boxes, file dialogs, the browser), tables.h (table views
// and row identities).
//
// Tab convention
// --------------
//   class XxxTab : public QWidget {
//    public:
//     XxxTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
//     void refresh(const std::vector<LogEntry>& entries);  // all logged sets, store order
//   };
// The App builds the tabs in order, keeps the same SharedValues for all of
// them, and on every refresh reads the logged sets once and calls each tab's
// refresh(entries) (a tab that reads its own records may ignore `entries`).
// A tab that changed something asks for a window-wide refresh with
// `values.refresh(false)`; it never refreshes itself only.
// Message boxes, the save dialog and the browser go through `values.dialogs()`
// so tests can replace them. Tables are built with make_tree() (or, for a
// view over a model of its own, table_frame() and place_table()); a row that stands for a logged
// set carries the identifier "lift-{id}" in its first column's Qt::UserRole
// data, which `values.delete_from(tree)` and selected_ids() understand.
// Widgets bound to a TextVar use bind(); writing the var updates the widget.

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/dialogs/dialogs.h"
#include "gui/widgets/text_var.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq {
class Store;
struct LogEntry;
}  // namespace vantorq

namespace vantorq::gui {

class UndoStack;

// Rounding increment used when the typed one is missing or unusable.
inline double default_increment(const QString& unit) { return unit == "kg" ? 2.5 : 5.0; }

// The five free-text intake fields, in order.
struct IntakeField {
  const char* key;
  const char* label;
};
inline constexpr std::array<IntakeField, 5> INTAKE = {{
    {"name", "Name (optional)"},
    {"height", "Height"},
    {"bodyweight_start", "Starting bodyweight"},
    {"bodyfat_start", "Starting body fat % (optional)"},
    {"age", "Age (optional)"},
}};

// ---------------------------------------------------------------------------
// Reading what the lifter typed. Never throws.

// A number above 0 (blanks around ignored), else nullopt.
inline std::optional<double> num(const QString& text) { return parse_num(text.toStdString()); }
// A YYYY-MM-DD calendar date (blanks around ignored), else nullopt.
inline std::optional<Date> date(const QString& text) { return parse_date(text.toStdString()); }

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// Why the store would refuse `value` for the settings key, else nullopt.
inline std::optional<std::string> setting_problem(std::string_view key, const std::string& value) {
  const SettingKey* k = setting_key(key);
  return setting_value_problem(k ? k->rule : SettingRule{}, value);
}

// The width of a field that shows `n` average characters plus `padding`
// pixels of frame and margins.
inline int width_for_chars(const QWidget* w, int n, int padding = 16) {
  return w->fontMetrics().averageCharWidth() * n + padding;
}

// A file name from a dialog or a field, as a path (wide on Windows, so that any
// name the system allows opens; UTF-8 elsewhere).
inline std::filesystem::path to_path(const QString& s) {
#ifdef _WIN32
  return std::filesystem::path(s.toStdWString());
#else
  return std::filesystem::path(s.toStdString());
#endif
}

// ---------------------------------------------------------------------------
// The shared values. Owned by the App; tests may build one on their own
// (the window hooks then default to doing nothing).

struct SharedValues {
  TextVar units{"lb"};
  TextVar increment{"5"};                                      // as typed
  TextVar start;                                               // as typed
  TextVar name, height, bodyweight_start, bodyfat_start, age;  // the INTAKE fields
  TextVar bf_method;
  TextVar sex;
  TextVar week;  // label of the week shown on the Program tab

  // Labels of weeks 0..52; a label's position is its week number.
  QStringList week_labels;

  // Window hooks, set by the App.
  std::function<void(bool rebuild)> refresh = [](bool) {};
  std::function<void()> save_settings = [] {};
  // Reads the settings back into the values above (after an undo wrote them).
  std::function<void()> reload_settings = [] {};
  // Deletes the logged sets selected in a table (rows with "lift-{id}"), then refreshes.
  std::function<void(QTreeWidget*)> delete_from = [](QTreeWidget*) {};
  // The window's undo history (none when a test builds a tab on its own) and
  // the transient bar that offers "Undo" after a deletion.
  UndoStack* undo = nullptr;
  std::function<void(const QString& text)> show_undo = [](const QString&) {};
  QWidget* window = nullptr;  // parent of message boxes and dialogs
  Dialogs* dialogs_override = nullptr;

  Dialogs& dialogs() {
    static Dialogs standard;
    return dialogs_override ? *dialogs_override : standard;
  }

  TextVar& intake(std::string_view key) {
    if (key == "name") return name;
    if (key == "height") return height;
    if (key == "bodyweight_start") return bodyweight_start;
    if (key == "bodyfat_start") return bodyfat_start;
    return age;
  }

  // Derived values, computed afresh at every use.
  QString unit() const { return units.get(); }
  QString height_unit() const { return units.get() == "kg" ? "cm" : "in"; }
  double increment_value() const {
    if (auto v = num(increment.get())) return *v;
    return default_increment(units.get());
  }
  // The start field as a date, else the first Monday strictly after today.
  Date start_date() const {
    if (auto d = date(start.get())) return *d;
    return next_monday();
  }
  // Week number of the `week` label (0 when it isn't one of the labels).
  int week_no() const {
    int i = static_cast<int>(week_labels.indexOf(week.get()));
    return i < 0 ? 0 : i;
  }
  std::optional<double> height_value() const { return num(height.get()); }
};

}  // namespace vantorq::gui
