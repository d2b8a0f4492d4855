/*
 * Exports the shared values and the store's data to an Excel workbook the lifter names. The
 * settings are saved first, then the file is asked for, and the data is gathered and written under
 * a busy cursor. Failures of the writer arrive as exceptions and end in a message box instead of
 * leaving the command.
 */
#include "gui/dialogs/export_command.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <exception>
#include <filesystem>
#include <system_error>

#include "vantorq/edition.h"
#include "vantorq/excel/input.h"
#include "vantorq/excel/workbook_module.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// Busy cursor for as long as the workbook is being written.
class BusyCursor {
 public:
  // Qt stacks override cursors, so each one set needs exactly one restore; a copy of this object
  // would restore twice.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Hands the fields over as text, with no parsing or checking here.
excel::IntakeText intake_of(const SharedValues& v) {
  excel::IntakeText t;
  t.units = v.units.str();
  t.increment = v.increment.str();
  t.start = v.start.str();
  t.height = v.height.str();
  t.bodyweight = v.bodyweight_start.str();
  t.bodyfat = v.bodyfat_start.str();
  t.bodyfat_method = v.bf_method.str();
  t.age = v.age.str();
  t.sex = v.sex.str();
  t.name = v.name.str();
  return t;
}

}  // namespace

QString proposed_workbook_name() { return qs(app_name()).replace(' ', '-') + ".xlsx"; }

void export_workbook(QWidget* parent, SharedValues& values, Store& store) {
  // Comes before the file question, so the settings are saved even when the lifter cancels.
  values.save_settings();
  QWidget* owner = values.window ? values.window : parent;
  QString file = values.dialogs().save_file(owner, "Export Excel spreadsheet", proposed_workbook_name(),
                                            "Excel workbook (*.xlsx)", "xlsx");
  if (file.isEmpty()) return;

  try {
    // Destroyed when the try block is left, also by an exception, so the error box appears with
    // the normal cursor.
    BusyCursor busy;
    excel::write_workbook(to_path(file), excel::export_data(intake_of(values), store));
  } catch (const std::system_error& e) {
    values.dialogs().error(owner, "Export failed", QString::fromLocal8Bit(e.what()));
    return;
  } catch (const std::exception& e) {
    // Anything else the writer reports is shown the same way rather than ending the program.
    values.dialogs().error(owner, "Export failed", QString::fromLocal8Bit(e.what()));
    return;
  }
  values.dialogs().info(
      owner, "Saved",
      "Spreadsheet saved to:\n" + file + "\n\nYour sets are in the Log sheet and starting maxes on Start Here.");
}

}  // namespace vantorq::gui
