#pragma once
// The main window's frame: banner, tip strip, update bar and the six tabs,
// the values they share, the window-wide refresh and the close sequence.

#include <QPixmap>
#include <QWidget>

#include <array>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include "gui/shared_values.h"
#include "gui/tabs/tab_pages.h"
#include "vantorq/net/sync.h"
#include "vantorq/net/updates.h"
#include "vantorq/tracking.h"

class QTabWidget;
class QFrame;
class QLabel;
class QMenu;

namespace vantorq {
class Store;
struct Session;
}  // namespace vantorq

namespace vantorq::gui {

class StartTab;
class ProgramTab;
class MenuBar;
class TipStrip;
class CloudPanel;
class UpdatePanel;
class UndoStack;
class UndoBar;

// The programme week (0 to 52) that holds today, from the saved start date
// (the next Monday when none is saved).
int current_week(const Store& store);

// What a test (or another front end) may replace.
struct AppOptions {
  Dialogs* dialogs = nullptr;  // message boxes, save dialog, browser
  Transport transport = {};    // cloud requests (empty: the device transport, Cloud)
  updates::Fetch fetch = {};   // release look-up (empty: the real service)
  std::string platform;        // update asset platform (empty: this one)
};

class App : public QWidget {
 public:
  // Opens the store at its default location when `store` is null.
  explicit App(QWidget* root, std::shared_ptr<Store> store = nullptr, AppOptions options = {});
  ~App() override;

  SharedValues& values() { return values_; }
  Store& store() { return *store_; }
  const std::vector<Session>& sessions() const { return sessions_; }

  // The programme week that holds today, from the saved start date.
  int current_week() const;
  // Writes the shared values to the store (unchanged values write nothing).
  void save_settings();
  // Refreshes the tab on screen (a hidden tab is refreshed when it is shown),
  // reading the logged sets again only when the store has changed. `rebuild`
  // also redraws the workout editor from the store, dropping unsaved edits:
  // then every built tab is refreshed at once.
  void refresh(bool rebuild = false);
  // The window's close: settings, quiet workout save, quiet sync.
  void close_sequence();
  // Ctrl+S: saves what the tab on screen holds (the workout, the intake); on
  // a tab with nothing of its own, unsaved workout edits, else says so.
  void save_shown();

  QTabWidget* tabs() const { return tabs_; }
  QFrame* update_bar() const { return update_bar_; }
  StartTab* start_tab() const { return start_; }
  // The tab of type Tab (StartTab, ProgramTab, ProgressTab, PrsTab, BodyTab,
  // LogTab), built and brought up to date first when needed, as it would be
  // on showing it; it stays where it is in the notebook.
  template <class Tab>
  Tab* tab() {
    return static_cast<Tab*>(page(pages_->index_of<Tab>()));
  }
  // The notebook page at `index`, built and brought up to date when needed.
  QWidget* page(int index);
  ProgramTab* program_tab();
  CloudPanel* cloud_panel() const { return cloud_panel_; }
  UpdatePanel* update_panel() const { return update_panel_; }
  int refresh_count() const { return refresh_count_; }
  UndoStack& undo_stack() { return *undo_; }
  UndoBar* undo_bar() const { return undo_bar_; }
  TipStrip* tip() const { return tip_; }
  // The window is at most this high: the banner goes compact (smaller logo
  // and title, no motto line), leaving the room to the tabs.
  static constexpr int COMPACT_UP_TO = 900;
  bool compact() const { return compact_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Work that waits until the window has been drawn once: the update check
  // and a store check left for later at opening.
  void after_first_show();
  void set_compact(bool compact);
  void build_banner(QLayout* layout);
  void init_values();
  void load_settings();
  // The logged sets, read again only when the store has changed since the last read.
  std::shared_ptr<const std::vector<LogEntry>> sets();
  // What the tab at `index` is refreshed with: the logged sets, or for the
  // Start tab, while they are not at hand, the sets that can be bests.
  std::shared_ptr<const std::vector<LogEntry>> sets_for(int index);

  QWidget* root_;
  std::shared_ptr<Store> store_;
  std::unique_ptr<UndoStack> undo_;
  UndoBar* undo_bar_ = nullptr;
  AppOptions options_;
  std::vector<Session> sessions_;
  SharedValues values_;
  QPixmap logo_;
  QFrame* update_bar_ = nullptr;
  TipStrip* tip_ = nullptr;
  QLabel* banner_logo_ = nullptr;
  QWidget* banner_titles_ = nullptr;
  QLabel* banner_title_ = nullptr;
  QLabel* banner_motto_ = nullptr;
  QLabel* banner_version_ = nullptr;
  bool compact_ = false;
  QTabWidget* tabs_ = nullptr;
  std::unique_ptr<TabPages> pages_;
  StartTab* start_ = nullptr;
  CloudPanel* cloud_panel_ = nullptr;
  UpdatePanel* update_panel_ = nullptr;
  int refresh_count_ = 0;
  std::shared_ptr<const std::vector<LogEntry>> sets_;
  std::array<long long, 2> sets_version_{};
  std::shared_ptr<const std::vector<LogEntry>> best_sets_;
  std::array<long long, 2> best_sets_version_{};
  bool shown_once_ = false;
  std::future<void> store_checked_;  // waited for before the App goes
};

// The first size and place of the window on a screen whose free area is
// `available`: 1180 x 820 where that fits, else as large as fits, centred.
QRect first_geometry(const QRect& available);
// The least size the window may be made, on that screen.
QSize least_size(const QRect& available);

// The top-level window: title, icon, sizes; its close request runs the App's
// close sequence before the window goes. It opens where the lifter left it
// (when that still fits a screen), else at first_geometry().
class MainWindow : public QWidget {
 public:
  explicit MainWindow(std::shared_ptr<Store> store = nullptr, AppOptions options = {});
  App* app() const { return app_; }
  // The menu bar (File, View, Help); other features add their items there.
  MenuBar* menus() const { return menus_; }
  QMenu* file_menu() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void set_icon();
  void place_on_screen();

  App* app_ = nullptr;
  MenuBar* menus_ = nullptr;
  bool closed_ = false;
  bool icon_asked_ = false;
};

// The desktop program: theme, window, event loop. Returns the exit code.
int run_desktop(int argc, char** argv);

}  // namespace vantorq::gui
