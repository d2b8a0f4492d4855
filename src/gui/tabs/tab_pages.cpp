#include "gui/tabs/tab_pages.h"

#include <QScrollArea>
#include <QTabWidget>

#include "gui/tabs/view_tabs.h"

namespace vantorq::gui {

void TabPages::add_page(std::type_index type, const QString& title, const QString& name,
                        std::function<QWidget*(QWidget*)> make, Refresh refresh) {
  QScrollArea* scroll = add_scroll_page(tabs_, title);
  scroll->setObjectName(name);
  pages_.push_back(Page{type, scroll, std::move(make), std::move(refresh)});
}

QWidget* TabPages::build(int index) {
  Page& page = pages_.at(static_cast<std::size_t>(index));
  // A refresh set off while the page is being built finds it not built yet.
  if (!page.widget && !page.building) {
    page.building = true;
    // Built inside the scroll area it will live in (moving a built page
    // between parents would restyle every widget in it again).
    QWidget* widget = page.make(page.scroll->viewport());
    hold_page(page.scroll, widget);
    if (on_built) on_built(widget);
    page.widget = widget;
    page.building = false;
  }
  return page.widget;
}

QWidget* TabPages::built(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return pages_[static_cast<std::size_t>(index)].widget;
}

int TabPages::index_of(std::type_index type) const {
  for (int i = 0; i < count(); ++i)
    if (pages_[static_cast<std::size_t>(i)].type == type) return i;
  return -1;
}

void TabPages::refresh(int index, const std::vector<LogEntry>& entries, bool rebuild, int generation) {
  Page& page = pages_.at(static_cast<std::size_t>(index));
  if (!page.widget) return;
  // Noted first: a refresh run from inside this one notes its own, newer one.
  page.generation = generation;
  page.refresh(page.widget, entries, rebuild);
}

int TabPages::refreshed(int index) const { return pages_.at(static_cast<std::size_t>(index)).generation; }

}  // namespace vantorq::gui
