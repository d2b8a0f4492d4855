#include "gui/view_tabs.h"

#include <QLabel>
#include <QVBoxLayout>

#if defined(VANTORQ_HAVE_VIEWS)
#include "gui/body_tab.h"
#include "gui/log_tab.h"
#include "gui/progress_tab.h"
#include "gui/prs_tab.h"
#endif
#if defined(VANTORQ_HAVE_VIEWS) && defined(VANTORQ_HAVE_EXPORT)
#include "gui/export_command.h"
#endif

namespace vantorq::gui {

namespace {

[[maybe_unused]] QWidget* empty_frame(QTabWidget* tabs, const QString& name) {
  auto* frame = new QWidget(tabs);
  frame->setObjectName(name.toLower() + "_tab");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addStretch(1);
  return frame;
}

#if defined(VANTORQ_HAVE_VIEWS)
template <typename Tab>
void add_tab(QTabWidget* tabs, const char* title, SharedValues& values, Store& store,
             std::vector<TabRefresher>& refreshers) {
  auto* tab = new Tab(values, store, tabs);
  tabs->addTab(tab, title);
  refreshers.push_back([tab](const std::vector<LogEntry>& entries) { tab->refresh(entries); });
}
#endif

}  // namespace

void add_view_tabs(QTabWidget* tabs, SharedValues& values, Store& store, std::vector<TabRefresher>& refreshers) {
#if defined(VANTORQ_HAVE_VIEWS)
  add_tab<ProgressTab>(tabs, "Progress", values, store, refreshers);
  add_tab<PrsTab>(tabs, "PRs", values, store, refreshers);
  add_tab<BodyTab>(tabs, "Body", values, store, refreshers);
  add_tab<LogTab>(tabs, "Log", values, store, refreshers);
#else
  (void)values;
  (void)store;
  (void)refreshers;
  for (const char* name : {"Progress", "PRs", "Body", "Log"}) tabs->addTab(empty_frame(tabs, name), name);
#endif
}

bool run_export(QWidget* parent, SharedValues& values, Store& store) {
#if defined(VANTORQ_HAVE_VIEWS) && defined(VANTORQ_HAVE_EXPORT)
  export_workbook(parent, values, store);
  return true;
#else
  (void)store;
  values.dialogs().info(parent, "Export", "The workbook export is not part of this build.");
  return false;
#endif
}

}  // namespace vantorq::gui
