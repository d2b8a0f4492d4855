#pragma once
// The workbook export command of the Start tab's "Export Excel spreadsheet..." button.

#include <QString>

#include "gui/shared_values.h"

class QWidget;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

// "Vantorq.xlsx" / "Vantorq-Supertotal.xlsx": the edition's name, spaces as "-".
QString proposed_workbook_name();

// Saves the settings, asks for the file (cancel ends quietly), writes the
// workbook from the shared values and the store, and reports "Saved" or
// "Export failed" with the system's message.
void export_workbook(QWidget* parent, SharedValues& values, Store& store);

}  // namespace vantorq::gui
