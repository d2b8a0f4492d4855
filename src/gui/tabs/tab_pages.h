#pragma once
// The notebook's pages, each built the first time it is needed: a page that
// is not on screen costs nothing at start-up. Until then the notebook holds
// an empty scroll area under the page's title and name; the page is built
// straight inside it when it is first shown or asked for.

#include <QString>

#include <functional>
#include <typeindex>
#include <vector>

#include "vantorq/tracking.h"

class QScrollArea;
class QTabWidget;
class QWidget;

namespace vantorq::gui {

class TabPages {
 public:
  // Brings a built page up to date with the logged sets; `rebuild` as in
  // App::refresh.
  using Refresh = std::function<void(QWidget* page, const std::vector<LogEntry>& entries, bool rebuild)>;

  explicit TabPages(QTabWidget* tabs) : tabs_(tabs) {}

  // Adds a page of type Tab titled `title`, named `name` (the name the page
  // gives itself, so that a look-up by name finds its place before it is
  // built), built by `make(parent)` when first needed.
  template <class Tab, class Make, class Fresh>
  void add(const QString& title, const QString& name, Make make, Fresh fresh) {
    add_page(
        std::type_index(typeid(Tab)), title, name, [make](QWidget* parent) -> QWidget* { return make(parent); },
        [fresh](QWidget* page, const std::vector<LogEntry>& entries, bool rebuild) {
          fresh(*static_cast<Tab*>(page), entries, rebuild);
        });
  }

  int count() const { return static_cast<int>(pages_.size()); }
  // The page at `index`, built now when it was not yet (null while it is
  // being built).
  QWidget* build(int index);
  // The page at `index` when built, else null.
  QWidget* built(int index) const;
  // The place of the page of type Tab, or -1.
  template <class Tab>
  int index_of() const {
    return index_of(std::type_index(typeid(Tab)));
  }
  int index_of(std::type_index type) const;

  // Refreshes the page at `index` (built) and notes the window refresh it had.
  void refresh(int index, const std::vector<LogEntry>& entries, bool rebuild, int generation);
  // The window refresh the page at `index` last had (0: none yet).
  int refreshed(int index) const;

  // Runs on each page just built, before its first refresh.
  std::function<void(QWidget* page)> on_built;

 private:
  struct Page {
    std::type_index type;
    QScrollArea* scroll;
    std::function<QWidget*(QWidget* parent)> make;
    Refresh refresh;
    QWidget* widget = nullptr;
    int generation = 0;
    bool building = false;
  };
  void add_page(std::type_index type, const QString& title, const QString& name, std::function<QWidget*(QWidget*)> make,
                Refresh refresh);

  QTabWidget* tabs_;
  std::vector<Page> pages_;
};

}  // namespace vantorq::gui
