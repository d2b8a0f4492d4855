// The window shell: first start, shared values, settings, refresh, logo, close.
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTreeView>

#include <cstdlib>

#include "gui/editor/workout_editor.h"
#include "gui/panels/cloud_panel.h"
#include "gui/panels/update_panel.h"
#include "gui/tabs/log_tab.h"
#include "gui/tabs/program_tab.h"
#include "gui/theme/theme.h"
#include "support/hand_edit.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

using gui::App;

// These tests drive the real main window offscreen, with a store in a temporary folder, a clock
// fixed on a Wednesday and dialogs that are recorded instead of shown. A test usually plants
// settings or moves the clock, then calls open(), because the fields are filled from both at that
// moment. It then types or switches tabs and checks the widgets, the store or the recorded
// dialogs. Looking up a widget with find() can build its tab, so tests about lazy building inspect
// the tab widget directly.
class AppTest : public GuiTest {};

TEST_F(AppTest, FirstStartOnEmptyStore) {
  open();
  EXPECT_EQ(window_->windowTitle(), "Vantorq 2.3.1 - Strength, Mass & Power");
  EXPECT_EQ(window_->size(), QSize(1180, 820));
  EXPECT_EQ(window_->minimumSize(), QSize(900, 600));

  // With nothing stored, the window falls back to pounds and that unit's step of 5.
  EXPECT_EQ(find<QComboBox>("units")->currentText(), "lb");
  EXPECT_EQ(text_of("increment"), "5");
  EXPECT_EQ(text_of("start"), "2025-01-13");  // Wednesday 8 January: the next Monday
  for (const char* key :
       {"intake_name", "intake_height", "intake_bodyweight_start", "intake_bodyfat_start", "intake_age"})
    EXPECT_EQ(text_of(key), "") << key;
  EXPECT_EQ(find<QComboBox>("week_combo")->currentText(), "Week 0 - Baseline test (optional)");

  QTabWidget* tabs = app().tabs();
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  EXPECT_EQ(titles, QStringList({"Start", "Program", "Progress", "PRs", "Body", "Log"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  // isHidden() asks whether the bar itself was hidden, so the answer does not depend on its
  // parents being on screen.
  EXPECT_TRUE(app().update_bar()->isHidden());
  EXPECT_EQ(find<QLabel>("banner_title")->text(), "VANTORQ");
  EXPECT_EQ(find<QLabel>("banner_version")->text(), "v2.3.1");
  EXPECT_TRUE(find<QLabel>("banner_motto")
                  ->text()
                  .startsWith(QString::fromUtf8("STRENGTH  \u2022  MASS  \u2022  POWER    |    ")));
  EXPECT_TRUE(find<QLabel>("tip")->text().startsWith("SHOULDER TIP - for you malchiki"));
  // Opening the window writes no settings of its own.
  EXPECT_FALSE(store().get("start").has_value());
  EXPECT_FALSE(store().get("units").has_value());
}

TEST_F(AppTest, OnAMondayTheStartIsTheMondayAWeekLater) {
  // The clock must move before open(), which works out the suggested start. The suggestion is
  // strictly later than today, so a Monday gives the one seven days on, not itself.
  set_today(ymd(2025, 1, 6));
  open();
  EXPECT_EQ(text_of("start"), "2025-01-13");
}

TEST_F(AppTest, StoredValuesFillTheFields) {
  store().set("units", "kg");
  // The spaces around the stored date are dropped when the field is filled.
  store().set("start", " 2025-02-03 ");
  store().set("height", "180");
  store().set("sex", "Female");
  open();
  EXPECT_EQ(text_of("increment"), "2.5");  // no stored increment: the unit's default
  EXPECT_EQ(text_of("start"), "2025-02-03");
  EXPECT_EQ(text_of("intake_height"), "180");
  EXPECT_EQ(find<QComboBox>("sex")->currentText(), "Female");
  EXPECT_EQ(find<QLabel>("height_hint")->text(), "Height in cm; weights and box heights in kg / cm.");
}

TEST_F(AppTest, UnparsableStoredStartGivesTheNextMondayAndStaysStored) {
  hand_edit_setting(store(), "start", "someday");  // a hand edit: the store refuses such text
  store().set("increment", "lots");
  open();
  EXPECT_EQ(text_of("start"), "2025-01-13");
  EXPECT_EQ(text_of("increment"), "lots");
  // The field keeps showing the stored text, but calculations use the default step for pounds.
  EXPECT_EQ(values().increment_value(), 5.0);
}

TEST_F(AppTest, CurrentWeekFromTheSavedStart) {
  store().set("start", "2025-01-06");
  open();
  struct Case {
    Date today;
    int week;
  };
  // The expected weeks fit whole days since the start, divided by 7, plus 1, held between 0 and
  // 52. Day 6 is still week 1 and day 7 opens week 2; day 356 gives 50 + 1 = 51 and day 357 gives
  // 52. Two years on, the result stays at 52, and a date before the start gives 0.
  for (const Case& c : {Case{ymd(2025, 1, 5), 0}, Case{ymd(2024, 6, 1), 0}, Case{ymd(2025, 1, 6), 1},
                        Case{ymd(2025, 1, 12), 1}, Case{ymd(2025, 1, 13), 2}, Case{ymd(2025, 12, 28), 51},
                        Case{ymd(2025, 12, 29), 52}, Case{ymd(2027, 1, 6), 52}}) {
    set_today(c.today);
    EXPECT_EQ(app().current_week(), c.week) << gui::qs(iso_date(c.today)).toStdString();
  }
  // The saved value counts, not the field being edited.
  type_into("start", "2024-01-01");
  set_today(ymd(2025, 1, 13));
  // Counting from the typed date would give 378 days and so the cap of 52; 2 shows that the
  // unsaved text was ignored.
  EXPECT_EQ(app().current_week(), 2);
}

TEST_F(AppTest, SaveSettingsWritesWhatWasTypedAndKeepsAValidStart) {
  store().set("start", "2025-01-06");
  open();
  type_into("increment", "abc");
  type_into("intake_name", "Ivan");
  type_into("intake_age", "  41 ");
  // One bad field must not block the others: the start keeps its stored value while the remaining
  // fields are written.
  type_into("start", "2025-02-30");  // not a date
  app().save_settings();
  EXPECT_EQ(store().get("increment"), "abc");
  EXPECT_EQ(store().get("name"), "Ivan");
  // Text is stored exactly as typed, spaces included, and even an increment that is not a number
  // is accepted.
  EXPECT_EQ(store().get("age"), "  41 ");
  EXPECT_EQ(store().get("start"), "2025-01-06");
  EXPECT_EQ(store().get("units"), "lb");
  // An untouched choice is saved as an empty string, which differs from a setting that was never
  // written.
  EXPECT_EQ(store().get("sex"), "");
  // With the invalid start every computation uses the next Monday.
  EXPECT_EQ(iso_date(values().start_date()), "2025-01-13");

  type_into("start", "2025-03-03");
  app().save_settings();
  EXPECT_EQ(store().get("start"), "2025-03-03");
}

TEST_F(AppTest, TabsAreBuiltWhenFirstShownAndRefreshedWhenShown) {
  store().add_lift(logged_set("Squat", ymd(2025, 1, 6), 200, 5));
  open();
  QTabWidget* tabs = app().tabs();
  // Each tab holds a scroll area from the beginning, and its inner widget stays null until the
  // page is built. That makes a null check enough, without find(), which would build the page.
  auto built = [&](int i) { return qobject_cast<QScrollArea*>(tabs->widget(i))->widget() != nullptr; };
  EXPECT_TRUE(built(0));
  for (int i = 1; i < tabs->count(); ++i) EXPECT_FALSE(built(i)) << i;

  // The View menu's Ctrl+6 builds the Log tab it shows.
  const int before = app().refresh_count();
  window_->findChild<QAction*>("action_tab6")->trigger();
  ASSERT_TRUE(built(5));
  // The model is fetched once and reused below, so the row counts show whether this same tree was
  // redrawn.
  QAbstractItemModel* log = app().tab<gui::LogTab>()->log_tree()->model();
  EXPECT_EQ(log->rowCount(), 1);

  // A set saved while the Log tab is hidden shows there when it is shown again.
  show_tab("Start");
  store().add_lift(logged_set("Squat", ymd(2025, 1, 7), 210, 5));
  // This refresh reaches the visible Start tab and leaves the hidden Log tab with its old single
  // row.
  values().refresh(false);
  EXPECT_EQ(log->rowCount(), 1);  // hidden: not drawn again meanwhile
  show_tab("Log");
  EXPECT_EQ(log->rowCount(), 2);
  EXPECT_FALSE(built(1));  // the Program tab was never shown

  // Every change of tab refreshes the tab shown.
  for (const char* tab : {"Program", "Progress", "PRs", "Body"}) show_tab(tab);
  // The eight are seven tab changes (Log, Start, Log again and the four in the loop) plus the
  // explicit refresh made while Start was shown.
  EXPECT_EQ(app().refresh_count(), before + 8);
  for (int i = 0; i < tabs->count(); ++i) EXPECT_TRUE(built(i)) << i;
}

TEST(TabPages, APageIsBuiltOnceInItsPlaceEvenWhenBuildingItAsksForItAgain) {
  // This test does not use the fixture, so it has to create the QApplication itself before any
  // widget exists.
  qt_app();
  QTabWidget tabs;
  gui::TabPages pages(&tabs);
  int made = 0, refreshed = 0;
  pages.add<QLabel>(
      "One", "one",
      [&](QWidget* parent) {
        ++made;
        // The page is not finished at this point, so a nested request gets null instead of
        // starting a second build. Without that guard the builder would call itself endlessly.
        EXPECT_EQ(pages.build(0), nullptr);  // as a refresh set off meanwhile would
        auto* label = new QLabel(parent);
        label->setObjectName("one");
        return label;
      },
      [&](QLabel&, const std::vector<LogEntry>&, bool) { ++refreshed; });
  EXPECT_EQ(tabs.widget(0)->objectName(), "one");  // found by name before it is built
  EXPECT_EQ(pages.built(0), nullptr);
  // The last argument numbers the refresh. An unbuilt page skips it, and after the build the page
  // remembers the number of the refresh it received, here 2.
  pages.refresh(0, {}, false, 1);
  EXPECT_EQ(refreshed, 0);  // nothing to refresh yet
  QWidget* page = pages.build(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(pages.build(0), page);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(qobject_cast<QScrollArea*>(tabs.widget(0))->widget(), page);
  pages.refresh(0, {}, false, 2);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(pages.refreshed(0), 2);
  EXPECT_EQ(pages.index_of<QLabel>(), 0);
  // Pages are looked up by widget type, and a type that was not added gives -1.
  EXPECT_EQ(pages.index_of<QTabWidget>(), -1);
}

TEST_F(AppTest, LogoImagesAndTheirAbsence) {
  ASSERT_EQ(gui::load_logo("512").size(), QSize(512, 512));
  ASSERT_EQ(gui::load_logo().size(), QSize(96, 96));
  // A size with no matching image gives a null result, not a scaled one.
  EXPECT_TRUE(gui::load_logo("33").isNull());
  {
    open();
    EXPECT_NE(window_->findChild<QLabel*>("banner_logo"), nullptr);
    QTRY_VERIFY(!window_->windowIcon().isNull());  // set once the window has been drawn
    // The first window has to be gone before the assets folder is switched, so that the second one
    // starts without the images.
    window_.reset();
  }
  TempDir empty;
  gui::set_assets_dir(QString::fromStdString(empty.path().string()));
  // A window without an icon of its own reports the application's icon, so one left from the first
  // half would spoil the final check.
  QApplication::setWindowIcon(QIcon());
  EXPECT_TRUE(gui::load_logo().isNull());
  open();
  EXPECT_EQ(window_->findChild<QLabel*>("banner_logo"), nullptr);
  // The icon is looked for by a call queued at the window's first paint: a
  // paint seen now (the first, or one after it) and a call queued after it
  // that has run mean the look has been made.
  struct PaintSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
      seen |= event->type() == QEvent::Paint;
      // Returning false lets the paint event continue to the window.
      return false;
    }
  } paint;
  window_->installEventFilter(&paint);
  // repaint() draws immediately instead of queuing, so the filter has seen a paint by the next
  // line.
  window_->repaint();
  window_->removeEventFilter(&paint);
  ASSERT_TRUE(paint.seen);
  bool looked = false;
  QMetaObject::invokeMethod(
      window_.get(), [&looked] { looked = true; }, Qt::QueuedConnection);
  QTRY_VERIFY(looked);
  EXPECT_TRUE(window_->windowIcon().isNull());
  EXPECT_EQ(find<QLabel>("banner_title")->text(), "VANTORQ");
  // The assets folder is shared by the whole process, so it is set back for the tests that follow.
  gui::set_assets_dir({});
}

TEST_F(AppTest, ClosingSavesSettingsAndUnsavedEditsQuietlyWithoutNetwork) {
  store().set("start", "2025-01-06");
  int requests = 0;
  gui::AppOptions options;
  // This stands in for the network. It counts the call before throwing, so even a failed attempt
  // would show up in the total.
  options.transport = [&requests](const std::string&, const std::string&, const std::optional<nlohmann::json>&,
                                  const std::optional<std::string>&) -> CloudAnswer {
    ++requests;
    throw CloudError("offline");
  };
  // Today equals the stored start, which makes it week 1, the week the Program tab shows and the
  // saved workout is read from.
  set_today(ymd(2025, 1, 6));
  open(std::move(options));
  // Week 1, day 0: Box Jump first. Edit its first row's reps and tick it.
  show_tab("Program");
  type_into("b0r0_reps", "4");
  find<QCheckBox>("b0r0_done")->setChecked(true);
  type_into("intake_name", "Olga");
  // Neither the row edits nor the name have been saved explicitly, so the checks below depend on
  // the close sequence writing both.
  close_window();

  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(requests, 0);  // signed out: no quiet sync
  EXPECT_EQ(store().get("name"), "Olga");
  auto saved = store().workout(1, 0);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.front().exercise, "Box Jump");
  EXPECT_EQ(saved.front().reps, 4);
  EXPECT_TRUE(saved.front().done);
}

TEST_F(AppTest, ClosingWhileSignedInRunsOneQuietSyncAndIgnoresItsFailure) {
  store().set("cloud_url", "http://127.0.0.1:9");
  store().set("cloud_token", "secret-token");
  store().set("cloud_email", "a@b.c");
  std::vector<std::string> calls;
  gui::AppOptions options;
  options.transport = [&calls](const std::string& method, const std::string& url, const std::optional<nlohmann::json>&,
                               const std::optional<std::string>&) -> CloudAnswer {
    // The call is recorded before the failure is thrown, so a retry would appear as a second
    // entry.
    calls.push_back(method + " " + url);
    throw CloudError("Can't reach the server (refused). Check the address and your connection.");
  };
  open(std::move(options));
  close_window();
  // The single entry covers the window's whole life: opening it sends nothing, and the failed sync
  // is not repeated.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "POST http://127.0.0.1:9/api/sync");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(AppTest, StartupUpdateCheckFollowsTheEnvironment) {
  struct Case {
    const char* value;
    bool checks;
  };
  // The variable is set before each window opens, because the check is decided at startup. An
  // empty value counts as not set and lets the check run. After the loop it is switched off again
  // for later tests in this process.
  for (const Case& c : {Case{"1", false}, Case{"", true}}) {
    ::setenv("VANTORQ_NO_UPDATE_CHECK", c.value, 1);
    EXPECT_EQ(updates::check_at_start(), c.checks) << c.value;
    // The counter is shared with the callback, so it lives as long as the callback does, and it is
    // atomic so that it can be read here whichever thread the fetch runs on.
    auto fetched = std::make_shared<std::atomic<int>>(0);
    gui::AppOptions options;
    options.fetch = [fetched](const std::string&) -> nlohmann::json {
      ++*fetched;
      throw std::runtime_error("offline");
    };
    open(std::move(options));
    if (c.checks) {
      // The check is awaited through the event loop. It counts as finished although the fetch
      // threw.
      QTRY_COMPARE(app().update_panel()->checks_finished(), 1);
      EXPECT_EQ(fetched->load(), 1);
    } else {
      EXPECT_EQ(app().update_panel()->checks_finished(), 0);
      EXPECT_EQ(fetched->load(), 0);
    }
    window_.reset();
  }
  ::setenv("VANTORQ_NO_UPDATE_CHECK", "1", 1);
}

}  // namespace
}  // namespace vantorq::testing
