#pragma once
// "Import..." and "Export CSV..." of the Log tab: the preview of another
// app's CSV export (the app, units, dates, sets, skipped and malformed rows,
// the exercise names to log them under), the import itself with a progress
// bar, and writing the log as CSV.

#include <QDialog>
#include <optional>
#include <string>

#include "gui/shared_values.h"
#include "vantorq/import/importer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vantorq::gui {

class ImportDialog : public QDialog {
 public:
  ImportDialog(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Reads the file, the progress bar following; false (after an error box) when it can't be imported.
  bool load(const QString& file);
  // "Import": adds the sets, remembers the names chosen, accepts. Errors go to an error box.
  void run();
  // The summary line of the import that ran.
  const std::optional<import::ImportSummary>& summary() const { return summary_; }
  // The names chosen in the table: the file's name -> the name to log it under.
  import::Mapping chosen_mapping() const;

 private:
  void fill();
  void update_ok();
  QWidget* owner();

  SharedValues& values_;
  Store& store_;
  import::Preview preview_;
  import::Mapping remembered_;
  std::optional<import::ImportSummary> summary_;
  QLabel* facts_;
  QComboBox* units_;
  QLabel* units_note_;
  QListWidget* bad_;
  QCheckBox* skip_bad_;
  QTableWidget* map_;
  QProgressBar* progress_;
  QPushButton* ok_;
};

// The text of the "keep as is" choice of the name table.
inline constexpr const char* KEEP_AS_IS = "keep as is";

// Asks for a file, previews it, imports on "Import", refreshes the window
// and reports the summary line.
void import_csv(QWidget* parent, SharedValues& values, Store& store);
// Asks for a file name and writes every logged set as Vantorq CSV.
void export_csv(QWidget* parent, SharedValues& values, Store& store);

}  // namespace vantorq::gui
