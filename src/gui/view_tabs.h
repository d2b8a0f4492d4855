#pragma once
// The Progress, PRs, Body and Log tabs, added to the notebook in order.

#include <QScrollArea>
#include <QTabWidget>

#include <functional>
#include <vector>

#include "gui/shared_values.h"
#include "vantorq/tracking.h"

namespace vantorq::gui {

using TabRefresher = std::function<void(const std::vector<LogEntry>&)>;

// A notebook page that scrolls instead of squeezing its widgets: a scroll area
// added to `tabs` under `title`, holding the page that `make(parent)` builds.
// The page is built straight inside the scroll area (moving a built page
// between parents would restyle every widget in it again). The scroll area
// carries the page's name, so looking a tab up by its name still finds it.
QScrollArea* add_scroll_page(QTabWidget* tabs, const QString& title);
void hold_page(QScrollArea* scroll, QWidget* page);
template <class Make>
auto add_page(QTabWidget* tabs, const QString& title, Make make) {
  QScrollArea* scroll = add_scroll_page(tabs, title);
  auto* page = make(scroll->viewport());
  hold_page(scroll, page);
  return page;
}

void add_view_tabs(QTabWidget* tabs, SharedValues& values, Store& store, std::vector<TabRefresher>& refreshers);

// Asks where to save the workbook and exports it.
void run_export(QWidget* parent, SharedValues& values, Store& store);

}  // namespace vantorq::gui
