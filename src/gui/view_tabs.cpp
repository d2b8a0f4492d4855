/*
 * Fills the tab widget with the view pages and collects one refresher per page, so a caller can
 * hand new log entries to all of them without knowing their types.
 */
#include "gui/view_tabs.h"

#include "gui/body_tab.h"
#include "gui/export_command.h"
#include "gui/log_tab.h"
#include "gui/progress_tab.h"
#include "gui/prs_tab.h"

namespace vantorq::gui {

namespace {

// Tab must be constructible from (values, store, parent) and have refresh(entries). The refresher
// keeps a plain pointer to the tab, so it must not be called once the tab is gone.
template <typename Tab>
void add_tab(QTabWidget* tabs, const char* title, SharedValues& values, Store& store,
             std::vector<TabRefresher>& refreshers) {
  auto* tab = add_page(tabs, title, [&](QWidget* parent) { return new Tab(values, store, parent); });
  refreshers.push_back([tab](const std::vector<LogEntry>& entries) { tab->refresh(entries); });
}

}  // namespace

// The scroll area starts empty; hold_page() gives it its content. Being resizable, it stretches
// the page to the space there is and scrolls only when the page needs more.
QScrollArea* add_scroll_page(QTabWidget* tabs, const QString& title) {
  auto* scroll = new QScrollArea(tabs);
  scroll->setProperty("tab_page", true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabs->addTab(scroll, title);
  return scroll;
}

// Set the page's object name before this call, as it is copied just once. The scroll area then
// owns the page.
void hold_page(QScrollArea* scroll, QWidget* page) {
  scroll->setObjectName(page->objectName());
  scroll->setWidget(page);
}

// The order of these calls is the order of the tabs and of the refreshers.
void add_view_tabs(QTabWidget* tabs, SharedValues& values, Store& store, std::vector<TabRefresher>& refreshers) {
  add_tab<ProgressTab>(tabs, "Progress", values, store, refreshers);
  add_tab<PrsTab>(tabs, "PRs", values, store, refreshers);
  add_tab<BodyTab>(tabs, "Body", values, store, refreshers);
  add_tab<LogTab>(tabs, "Log", values, store, refreshers);
}

void run_export(QWidget* parent, SharedValues& values, Store& store) { export_workbook(parent, values, store); }

}  // namespace vantorq::gui
