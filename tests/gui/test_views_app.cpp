#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdlib>

#include "fixtures/qt_app.h"
#include "fixtures/recording_dialogs.h"
#include "fixtures/views_harness.h"
#include "fixtures/year_of_training.h"
#include "gui/app.h"
#include "gui/tabs/prs_tab.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

template <class T>
T* child(QWidget* root, const char* name) {
  T* w = root->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

}  // namespace

// The view tabs inside the real window: its refresh, its deletion of selected
// sets, its dialogs and the Start tab's export button.
TEST(ViewsInWindow, TabsFollowTheWindowOverAYearOfTraining) {
  qt_app();
  setenv("VANTORQ_NO_UPDATE_CHECK", "1", 1);
  FixedClock fixed{std::chrono::sys_days(day("2026-01-10")) + std::chrono::hours(12), day("2026-01-10")};
  set_clock(&fixed);
  TempDir tmp;
  auto store = std::make_shared<Store>(tmp / "data.db");
  log_year(*store, {day("2025-01-06"), 52});
  RecordingDialogs dialogs;
  gui::AppOptions options;
  options.dialogs = &dialogs;
  {
    gui::MainWindow window(store, options);
    window.resize(1180, 820);
    window.show();
    gui::App* app = window.app();
    QTabWidget* tabs = app->tabs();
    ASSERT_EQ(tabs->count(), 6);
    const char* names[] = {"progress_tab", "prs_tab", "body_tab", "log_tab"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->widget(i + 2)->objectName().toStdString(), names[i]);

    // Screenshots of the themed window on each view tab.
    const char* dir = std::getenv("VANTORQ_SCREENSHOTS");
    QString out = dir && *dir ? QString(dir) : QString::fromStdString(tmp.path().string());
    QDir().mkpath(out);
    for (int i = 2; i < 6; ++i) {
      tabs->setCurrentIndex(i);
      QImage img = window.grab().toImage();
      ASSERT_FALSE(img.isNull());
      EXPECT_TRUE(img.save(out + "/window_" + tabs->widget(i)->objectName() + ".png"));
    }

    // A new heaviest squat through the Log tab: the window's box follows, and every tab when shown.
    QWidget* log = tabs->widget(5);
    auto* w = child<QLineEdit>(log, "log_w");
    w->setText("500");
    emit w->textEdited("500");
    child<QPushButton>(log, "log_add")->click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().title, "New PR!");
    // The PRs tab as it is when shown (a hidden tab is brought up to date then).
    auto* pr_tree = child<QTreeWidget>(app->tab<gui::PrsTab>(), "pr_tree");
    EXPECT_EQ(pr_tree->topLevelItem(0)->text(0), "Squat");
    EXPECT_EQ(pr_tree->topLevelItem(0)->text(4), "500");  // 1RM, after "Set on"

    // "Delete selected" deletes the newest set (the 500); the window refreshes each tab as it is shown.
    auto* log_tree = child<QTreeView>(log, "log_tree");
    std::size_t before = store->lifts().size();
    const int rows_before = log_tree->model()->rowCount();  // the sets done
    log_tree->selectionModel()->select(log_tree->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    child<QPushButton>(log, "log_delete")->click();
    EXPECT_EQ(store->lifts().size(), before - 1);
    EXPECT_EQ(log_tree->model()->rowCount(), rows_before - 1);
    tabs->setCurrentIndex(3);  // the PRs tab, shown by the lifter this time
    EXPECT_NE(pr_tree->topLevelItem(0)->text(4), "500");

    // The Start tab's button runs the export; cancelled here.
    child<QPushButton>(tabs->widget(0), "export")->click();
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].proposed_name, "Vantorq.xlsx");
  }
  set_clock(nullptr);
}
