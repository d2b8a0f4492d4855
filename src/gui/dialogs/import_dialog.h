#pragma once
// "Import..." and "Export CSV..." of the Log tab: the preview of another
// app's CSV export (the app, units, dates, sets, skipped and malformed rows,
// the exercise names to log them under), the import itself with a progress
// bar, and writing the log as CSV.

#include <QDialog>
#include <QMenu>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "gui/shared_values.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/import/importer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vantorq::gui {

class ImportDialog : public QDialog {
 public:
  ImportDialog(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Reads the file on a worker thread, the progress bar following and Cancel
  // live; false (after an error box, or on Cancel) when it can't be imported.
  bool load(const QString& file);
  // "Import": adds the sets on a worker thread (one transaction; Cancel rolls
  // it back), remembers the names chosen, accepts. Errors go to an error box.
  void run();
  // True while a read or an import runs.
  bool busy() const { return busy_; }
  // Called on the window's thread at every progress report (tests).
  std::function<void(int permille)> on_progress;

  // The summary line of the import that ran.
  const std::optional<import::ImportSummary>& summary() const { return summary_; }
  // The names chosen in the table: the file's name -> the name to log it under.
  import::Mapping chosen_mapping() const;
  // "History only": the date before which sets count for history and
  // records but not for training maxes, when the box is ticked and the date reads.
  std::optional<Date> history_before() const;
  // One line per training max of the current cycle that the import would
  // change: "Squat training max 320 -> 355, from a set of 2021-05-03".
  QStringList training_max_changes() const;

 protected:
  // Cancel (or closing the dialog) while work runs stops the work first.
  void reject() override;

 private:
  void fill();
  void update_ok();
  // The options of the import as the dialog stands (units, names, skipping).
  import::ImportOptions options() const;
  void show_training_max_changes();
  QWidget* owner();
  using Report = std::function<void(std::size_t done, std::size_t total)>;
  // Runs `work` on a worker thread, handing it a progress report that ends it
  // once Cancel is pressed, while this thread's events go on (the bar moves,
  // Cancel answers). False when cancelled; the work's own error is rethrown.
  bool in_background(const QString& format, const std::function<void(const Report&)>& work);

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
  QLabel* tm_changes_;
  QCheckBox* history_only_;
  QLineEdit* history_date_;
  QProgressBar* progress_;
  QPushButton* ok_;
  bool busy_ = false;
  std::atomic<bool> cancel_{false};
};

// The text of the "keep as is" choice of the name table.
inline constexpr const char* KEEP_AS_IS = "keep as is";

// Asks for a file, previews it, imports on "Import", refreshes the window
// and reports the summary line.
void import_csv(QWidget* parent, SharedValues& values, Store& store);
// Asks for a file name and writes every logged set as CSV: Vantorq's own form
// (every field, read back by Import) or Strong's (read by other training apps).
void export_csv(QWidget* parent, SharedValues& values, Store& store,
                import::CsvFormat format = import::CsvFormat::vantorq);

// The two CSV forms as menu entries, object names "{prefix}_vantorq" and
// "{prefix}_strong", each running export_csv in its form.
QMenu* export_csv_menu(QWidget* owner, SharedValues& values, Store& store, const QString& prefix);

}  // namespace vantorq::gui
