// Deleting in the Log with the keyboard, undo and redo, undo that refuses to
// overwrite a newer version, and restoring from "Recently deleted".
#include <QLabel>
#include <QListWidget>
#include <QTreeView>

#include "gui/deletions.h"
#include "gui/log_tab.h"
#include "gui/undo_stack.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

class Undo : public GuiTest {
 protected:
  void log_sets(int n) {
    for (int i = 0; i < n; ++i) store().add_lift(logged_set("Squat", ymd(2025, 1, 6), 100 + i, 5));
  }
  QTreeView* log_tree() { return find<QTreeView>("log_tree"); }
  void select_all_and_delete() {
    show_tab("Log");
    log_tree()->setFocus();
    log_tree()->selectAll();
    QTest::keyClick(log_tree(), Qt::Key_Delete);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(window_.get(), k, m); }
  QString bar_text() { return find<QLabel>("undo_text")->text(); }
};

TEST_F(Undo, DeleteKeyRemovesAtOnceAndCtrlZBringsBackCtrlShiftZAgain) {
  log_sets(3);
  open();
  select_all_and_delete();
  EXPECT_TRUE(store().lifts().empty());
  EXPECT_TRUE(dialogs_.boxes.empty());  // 3 rows: no question
  EXPECT_TRUE(find<QWidget>("undo_bar")->isVisible());
  EXPECT_EQ(bar_text(), "Deleted 3 sets.");
  EXPECT_EQ(store().recently_deleted().size(), 3u);

  key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(store().lifts().size(), 3u);
  EXPECT_EQ(bar_text(), "Undone: Deleted 3 sets");
  EXPECT_EQ(log_tree()->model()->rowCount(), 3);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(store().lifts().empty());
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(store().lifts().size(), 3u);

  // The bar's own button undoes too.
  select_all_and_delete();
  QTest::mouseClick(find<QPushButton>("undo_button"), Qt::LeftButton);
  EXPECT_EQ(store().lifts().size(), 3u);
}

TEST_F(Undo, UndoLeavesARecordThatChangedSince) {
  log_sets(1);
  const auto uid = *store().lift_uid(*store().lifts()[0].id);
  open();
  select_all_and_delete();
  // A sync brings a newer version of the same set.
  clock_.advance(std::chrono::seconds(5));
  ChangeRecord newer{{"uid", uid}, {"kind", "lift"}, {"updated", now()}, {"deleted", false},
                     {"data", {{"date", "2025-01-06"}, {"exercise", "Squat"}, {"weight", 150}, {"reps", 3},
                               {"kind", "training"}, {"note", ""}, {"week", nullptr}, {"day", nullptr},
                               {"set_no", nullptr}, {"rpe", nullptr}, {"done", true}}}};
  store().apply(std::vector<ChangeRecord>{newer});
  key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(store().lifts().size(), 1u);
  EXPECT_EQ(store().lifts()[0].weight, 150);  // the newer version stays
  EXPECT_EQ(bar_text(), "Not undone: changed since (for example by a sync); left as it is");
  EXPECT_FALSE(app().undo_stack().can_redo());
}

TEST_F(Undo, MoreThanTwentyRowsAskFirst) {
  log_sets(21);
  open();
  dialogs_.answer = false;
  select_all_and_delete();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, "Delete 21 sets? Ctrl+Z brings them back.");
  EXPECT_EQ(store().lifts().size(), 21u);
  dialogs_.answer = true;
  select_all_and_delete();
  EXPECT_TRUE(store().lifts().empty());
}

TEST_F(Undo, RestoreFromRecentlyDeletedAfterReopeningTheStore) {
  log_sets(2);
  open();
  select_all_and_delete();
  close_window();
  store_.reset();  // the program ends; the next run opens the file again

  open();
  show_tab("Log");
  gui::RecentlyDeletedDialog dialog(values(), store());
  ASSERT_EQ(dialog.list()->count(), 2);
  EXPECT_TRUE(dialog.list()->item(0)->text().contains("2025-01-06  Squat  10"));
  dialog.list()->item(0)->setSelected(true);
  EXPECT_EQ(dialog.restore_selected(), 1);
  EXPECT_EQ(dialog.list()->count(), 1);
  EXPECT_EQ(store().lifts().size(), 1u);
  EXPECT_EQ(log_tree()->model()->rowCount(), 1);  // the window refreshed
}

}  // namespace
}  // namespace vantorq::testing
