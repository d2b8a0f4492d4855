#pragma once
// The Progress, PRs, Body and Log tabs, added to the notebook in order.

#include <QTabWidget>

#include <functional>
#include <vector>

#include "gui/shared_values.h"
#include "vantorq/tracking.h"

namespace vantorq::gui {

using TabRefresher = std::function<void(const std::vector<LogEntry>&)>;

void add_view_tabs(QTabWidget* tabs, SharedValues& values, Store& store, std::vector<TabRefresher>& refreshers);

// Asks where to save the workbook and exports it.
void run_export(QWidget* parent, SharedValues& values, Store& store);

}  // namespace vantorq::gui
