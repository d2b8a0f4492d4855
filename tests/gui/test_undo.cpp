// Deleting in the Log with the keyboard, undo and redo, undo that refuses to
// overwrite a newer version, and restoring from "Recently deleted".
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTreeView>

#include "gui/tabs/log_tab.h"
#include "gui/undo/deletions.h"
#include "gui/undo/undo_stack.h"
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
  EXPECT_EQ(find<QAction>("action_undo")->text(), "Undo delete 3 sets");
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

// Deleted sets come back where they were: in the Log's order and the store's.
TEST_F(Undo, UndoingALogDeletePutsTheSetsBackInTheirOldOrder) {
  for (int i = 0; i < 6; ++i)
    store().add_lift(logged_set(i % 2 ? "Bench Press" : "Squat", ymd(2025, 1, 6 + i / 3), 100 + i, 5));
  open();
  show_tab("Log");
  auto rows = [&] {
    std::vector<QString> out;
    for (int r = 0; r < log_tree()->model()->rowCount(); ++r)
      out.push_back(log_tree()->model()->index(r, 1).data().toString() + " " +
                    log_tree()->model()->index(r, 2).data().toString());
    return out;
  };
  auto stored = [&] {
    std::vector<double> out;
    for (const auto& e : store().lifts()) out.push_back(e.weight);
    return out;
  };
  const auto rows_before = rows();
  const auto stored_before = stored();
  log_tree()->setFocus();
  for (int r : {1, 2, 4}) {  // one set from each place: within a day, a day's last, the other day
    log_tree()->selectionModel()->select(log_tree()->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QTest::keyClick(log_tree(), Qt::Key_Delete);
  ASSERT_EQ(store().lifts().size(), 3u);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(stored(), stored_before);
}

TEST_F(Undo, UndoLeavesARecordThatChangedSince) {
  log_sets(1);
  const auto uid = *store().lift_uid(*store().lifts()[0].id);
  open();
  select_all_and_delete();
  // A sync brings a newer version of the same set.
  clock_.advance(std::chrono::seconds(5));
  ChangeRecord newer{{"uid", uid},
                     {"kind", "lift"},
                     {"updated", now()},
                     {"deleted", false},
                     {"data",
                      {{"date", "2025-01-06"},
                       {"exercise", "Squat"},
                       {"weight", 150},
                       {"reps", 3},
                       {"kind", "training"},
                       {"note", ""},
                       {"week", nullptr},
                       {"day", nullptr},
                       {"set_no", nullptr},
                       {"rpe", nullptr},
                       {"done", true}}}};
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
  dialogs_.answer = false;  // a restore is asked first
  EXPECT_EQ(dialog.restore_selected(), 0);
  EXPECT_EQ(dialogs_.boxes.back().text, "Restore the selected record?");
  dialogs_.answer = true;
  EXPECT_EQ(dialog.restore_selected(), 1);
  EXPECT_EQ(dialog.list()->count(), 1);
  EXPECT_EQ(store().lifts().size(), 1u);
  EXPECT_EQ(log_tree()->model()->rowCount(), 1);  // the window refreshed
  dialog.list()->item(0)->setSelected(true);
  EXPECT_EQ(dialog.restore_selected(), 1);
  ASSERT_EQ(dialog.list()->count(), 1);  // an empty list says so
  EXPECT_EQ(dialog.list()->item(0)->text(), "Nothing was deleted in the last 30 days.");
  dialog.list()->selectAll();
  EXPECT_EQ(dialog.restore_selected(), 0);
}

// One undo path for every kind of change the window makes: a session's save,
// a bodyweight and the intake, through the Edit menu's actions.
TEST_F(Undo, SavesOfASessionABodyweightAndTheIntakeUndoAndRedo) {
  store().set("start", "2025-01-06");
  set_today(ymd(2025, 1, 6));
  open();
  QAction* undo = find<QAction>("action_undo");
  QAction* redo = find<QAction>("action_redo");
  EXPECT_FALSE(undo->isEnabled());

  show_tab("Program");
  const QString planned = text_of("b1r0_weight");
  type_into("b1r0_weight", "200");
  find<QCheckBox>("b1r0_done")->setChecked(true);
  click("save_workout");
  ASSERT_EQ(store().workout(1, 0).size(), 22u);
  EXPECT_EQ(undo->text(), "Undo save week 1 Day 1 - Heavy");

  type_into("bw_week", "181");
  click("save_bw");
  ASSERT_EQ(store().bodyweights().size(), 1u);

  show_tab("Start");
  type_into("intake_height", "70");
  click("save_intake");
  EXPECT_EQ(store().get("height", ""), "70");

  undo->trigger();  // the intake: the stored value and the field go back
  EXPECT_EQ(store().get("height", ""), "");
  EXPECT_EQ(text_of("intake_height"), "");
  undo->trigger();  // the bodyweight
  EXPECT_TRUE(store().bodyweights().empty());
  undo->trigger();  // the session: no set saved any more, the editor shows the plan again
  EXPECT_TRUE(store().workout(1, 0).empty());
  EXPECT_EQ(text_of("b1r0_weight"), planned);
  EXPECT_FALSE(undo->isEnabled());

  redo->trigger();
  redo->trigger();
  auto saved = store().workout(1, 0);
  ASSERT_EQ(saved.size(), 22u);
  auto squat = std::find_if(saved.begin(), saved.end(),
                            [](const LogEntry& e) { return e.exercise == "Squat" && e.set_no == 1; });
  ASSERT_NE(squat, saved.end());
  EXPECT_EQ(squat->weight, 200);
  EXPECT_TRUE(squat->done);
  EXPECT_EQ(text_of("b1r0_weight"), "200");
  EXPECT_EQ(store().bodyweights().size(), 1u);
  EXPECT_EQ(redo->text(), "Redo save intake");
}

// Ctrl+Z in a field with typing of its own undoes the typing; in a field with
// none it reaches the window's history.
TEST_F(Undo, TextFieldsKeepTheirOwnTypingUndo) {
  log_sets(1);
  open();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  select_all_and_delete();
  show_tab("Log");
  auto* weight = find<QLineEdit>("log_w");
  weight->setFocus();
  QTest::keyClicks(weight, "12");
  QTest::keyClick(weight, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NE(weight->text(), "12");
  EXPECT_TRUE(store().lifts().empty());
  auto* date = find<QLineEdit>("log_date");
  date->setFocus();
  QTest::keyClick(date, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(store().lifts().size(), 1u);
}

// The history itself, without a window: steps that go back in part, steps
// that push while they run, and the bound.
TEST(UndoHistory, APartUndoneStepStaysForRedoAndOneThatMovedNothingGoes) {
  gui::UndoStack stack;
  int undone = 0, redone = 0;
  gui::StepOutcome next{"2 of 5 changed since", true};
  stack.push({"Deleted 5 sets",
              [&] {
                ++undone;
                return next;
              },
              [&] {
                ++redone;
                return gui::StepOutcome{};
              }});
  EXPECT_EQ(stack.undo(), "2 of 5 changed since");
  ASSERT_TRUE(stack.can_redo());  // the 3 sets it put back can be deleted again
  EXPECT_EQ(stack.redo(), "");
  EXPECT_EQ(redone, 1);
  next = {"Not undone: changed since", false};
  EXPECT_EQ(stack.undo(), "Not undone: changed since");
  EXPECT_FALSE(stack.can_redo());
  EXPECT_FALSE(stack.can_undo());
  EXPECT_EQ(undone, 2);
}

TEST(UndoHistory, AStepThatPushesWhileItRunsIsNeitherDestroyedNorSteppedPast) {
  gui::UndoStack stack;
  std::vector<std::string> ran;
  auto plain = [&ran](std::string name) {
    return gui::UndoStep{QString::fromStdString(name),
                         [&ran, name] {
                           ran.push_back("undo " + name);
                           return gui::StepOutcome{};
                         },
                         [&ran, name] {
                           ran.push_back("redo " + name);
                           return gui::StepOutcome{};
                         }};
  };
  stack.push(plain("a"));
  // Undoing b refreshes the window, whose quiet save pushes a step of its own;
  // the lambda's captures live in the step, so destroying it would be a use after free.
  auto big = std::make_shared<std::string>("captured by value");
  stack.push({"b",
              [&, big] {
                stack.push(plain("quiet save"));
                ran.push_back("undo b " + *big);
                return gui::StepOutcome{};
              },
              [&ran] {
                ran.push_back("redo b");
                return gui::StepOutcome{};
              }});
  stack.undo();
  EXPECT_EQ(ran.back(), "undo b captured by value");
  // The save came after the undo: it is the newest step and nothing is left to redo.
  EXPECT_EQ(stack.undo_text(), "quiet save");
  EXPECT_FALSE(stack.can_redo());
  EXPECT_EQ(stack.redo(), "");
  stack.undo();
  stack.undo();
  EXPECT_EQ(ran, (std::vector<std::string>{"undo b captured by value", "undo quiet save", "undo a"}));
  EXPECT_FALSE(stack.can_undo());
}

TEST(UndoHistory, KeepsTheNewestStepsOnlyAndNamesThemForTheMenu) {
  gui::UndoStack stack;
  for (std::size_t i = 0; i < gui::UndoStack::MAX_STEPS + 5; ++i)
    stack.push({QString("Saved %1").arg(i), [] { return gui::StepOutcome{}; }, [] { return gui::StepOutcome{}; }});
  EXPECT_EQ(stack.size(), gui::UndoStack::MAX_STEPS);
  while (stack.can_undo()) stack.undo();
  EXPECT_EQ(stack.redo_text(), "Saved 5");  // the five oldest went
  for (const auto& [text, action] : std::vector<std::pair<QString, QString>>{{"Deleted 3 sets", "delete 3 sets"},
                                                                             {"Saved intake", "save intake"},
                                                                             {"Restored 1 record", "restore 1 record"},
                                                                             {"Moved", "moved"}})
    EXPECT_EQ(gui::step_action(text), action);
}

}  // namespace
}  // namespace vantorq::testing
