/*
 * Registers the four view tabs and makes the scroll areas that pages live in. add_view_tabs() only
 * hands TabPages a way to build and refresh each tab; TabPages calls add_scroll_page() at once for
 * the empty area and hold_page() later, when the page is built.
 */
#include "gui/tabs/view_tabs.h"

#include <QStackedWidget>

#include "gui/dialogs/export_command.h"
#include "gui/tabs/body_tab.h"
#include "gui/tabs/log_tab.h"
#include "gui/tabs/progress_tab.h"
#include "gui/tabs/prs_tab.h"
#include "gui/tabs/tab_pages.h"

namespace vantorq::gui {

namespace {

// Both lambdas live on in pages, and the first keeps references, so values and store must outlive
// it. The rebuild flag is ignored: these tabs refresh the same way either way.
template <typename Tab>
void add_tab(TabPages& pages, const char* title, const char* name, SharedValues& values, Store& store) {
  pages.add<Tab>(
      title, name, [&values, &store](QWidget* parent) { return new Tab(values, store, parent); },
      [](Tab& tab, const std::vector<LogEntry>& entries, bool) { tab.refresh(entries); });
}

}  // namespace

QScrollArea* add_scroll_page(QTabWidget* tabs, const QString& title) {
  // Made inside the notebook's page stack, where it ends up: a page moved to
  // another parent has every part of it styled again.
  auto* stack = tabs->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
  auto* scroll = new QScrollArea(stack ? static_cast<QWidget*>(stack) : tabs);
  scroll->setProperty("tab_page", true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the area's size, and scroll bars appear only once it cannot shrink further.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabs->addTab(scroll, title);
  return scroll;
}

void hold_page(QScrollArea* scroll, QWidget* page) {
  scroll->setObjectName(page->objectName());
  scroll->setWidget(page);
}

void add_view_tabs(TabPages& pages, SharedValues& values, Store& store) {
  add_tab<ProgressTab>(pages, "Progress", "progress_tab", values, store);
  add_tab<PrsTab>(pages, "PRs", "prs_tab", values, store);
  add_tab<BodyTab>(pages, "Body", "body_tab", values, store);
  add_tab<LogTab>(pages, "Log", "log_tab", values, store);
}

void run_export(QWidget* parent, SharedValues& values, Store& store) { export_workbook(parent, values, store); }

}  // namespace vantorq::gui
