#pragma once
// The Progress, PRs, Body and Log tabs, added to the notebook in order.

#include <QScrollArea>
#include <QTabWidget>

#include "gui/shared_values.h"
#include "vantorq/tracking.h"

namespace vantorq::gui {

class TabPages;

// A notebook page that scrolls instead of squeezing its widgets: a scroll area
// added to `tabs` under `title`; hold_page puts the page in it, built straight
// inside the scroll area's viewport (moving a built page between parents
// would restyle every widget in it again). The scroll area carries the page's
// name, so looking a tab up by its name still finds it.
QScrollArea* add_scroll_page(QTabWidget* tabs, const QString& title);
void hold_page(QScrollArea* scroll, QWidget* page);

// Adds the four pages, each built the first time it is shown.
void add_view_tabs(TabPages& pages, SharedValues& values, Store& store);

// Asks where to save the workbook and exports it.
void run_export(QWidget* parent, SharedValues& values, Store& store);

}  // namespace vantorq::gui
