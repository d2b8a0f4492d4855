// The editor at the bar: a whole session logged with keys only, the rest
// timer (its clock injected), plates per side and the shortcut sheet.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>

#include "gui/editor/rest_timer_bar.h"
#include "gui/editor/workout_editor.h"
#include "gui/tabs/program_tab.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

class AtTheBar : public GuiTest {
 protected:
  // Start Monday 6 January 2025, today that day (week 1, day 1).
  void open_active() {
    store().set("start", "2025-01-06");
    set_today(ymd(2025, 1, 6));
    open();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  QWidget* focus() { return QApplication::focusWidget(); }
  QString focus_name() { return focus() ? focus()->objectName() : QString("(none)"); }
  void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(focus() ? focus() : window_.get(), key, mods);
  }
  void type(const QString& text) {
    press(Qt::Key_A, Qt::ControlModifier);  // replaces what the field holds
    QTest::keyClicks(focus(), text);
  }
  gui::RestTimerBar& rest() { return *app().program_tab()->rest_bar(); }
};

TEST_F(AtTheBar, AWholeSessionWithKeysOnly) {
  open_active();
  press(Qt::Key_2, Qt::ControlModifier);
  QCoreApplication::processEvents();
  ASSERT_EQ(focus_name(), "b0r0_weight");
  gui::WorkoutEditor* editor = app().program_tab()->editor();
  const auto blocks = editor->collect();

  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t k = 0; k < blocks[b].rows.size(); ++k) {
      const QString row = QString("b%1r%2_").arg(b).arg(k);
      ASSERT_EQ(focus_name(), row + "weight");
      if (b == 1 && k == 0) type("170");
      press(Qt::Key_Tab);
      type("5");
      press(Qt::Key_Tab);
      ASSERT_EQ(focus_name(), row + "rpe");
      type("8");
      press(Qt::Key_Return);  // Enter moves on like Tab
      ASSERT_EQ(focus_name(), row + "done");
      press(Qt::Key_Space);
      press(Qt::Key_Tab);  // after a block's last Done: the next block's first weight
    }
  }
  // After the last set come each block's notes and "+ Add set"; Enter on one adds a set.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    ASSERT_EQ(focus_name(), QString("block%1_note").arg(b));
    press(Qt::Key_Tab);
    ASSERT_EQ(focus_name(), QString("block%1_add").arg(b));
    if (b + 1 < blocks.size()) press(Qt::Key_Tab);
  }
  const std::size_t last = blocks.size() - 1;
  press(Qt::Key_Return);
  EXPECT_EQ(editor->collect()[last].rows.size(), blocks[last].rows.size() + 1);
  EXPECT_EQ(focus_name(), QString("b%1r%2_weight").arg(last).arg(blocks[last].rows.size()));
  // Space in a row's field ticks its Done; Ctrl+Enter adds a set to the exercise.
  editor->focus_weight(1, 2);
  press(Qt::Key_Space);
  EXPECT_FALSE(find<QCheckBox>("b1r2_done")->isChecked());
  press(Qt::Key_Space);
  EXPECT_TRUE(find<QCheckBox>("b1r2_done")->isChecked());
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(focus_name(), "b1r3_weight");
  EXPECT_EQ(editor->collect()[1].rows.size(), blocks[1].rows.size() + 1);

  editor->focus_weight(1, 0);
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(focus_name(), "b1r0_weight");  // the editor was redrawn; the cursor stays
  auto saved = store().workout(1, 0);
  ASSERT_EQ(saved.size(), 24u);
  int done = 0;
  for (const auto& e : saved) {
    if (!e.done) continue;
    ++done;
    EXPECT_EQ(e.reps, 5) << e.exercise;
    EXPECT_EQ(e.rpe, 8.0) << e.exercise;
  }
  EXPECT_EQ(done, 22);
  EXPECT_EQ(saved[4].exercise, "Squat");
  EXPECT_EQ(saved[4].weight, 170);

  // Alt+Right / Alt+Left: next and previous training day, across weeks.
  press(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(app().program_tab()->day(), 1);
  EXPECT_TRUE(focus() && app().program_tab()->isAncestorOf(focus()));
  press(Qt::Key_Left, Qt::AltModifier);
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(values().week_no(), 0);
  EXPECT_EQ(app().program_tab()->day(), 2);

  // F1 and Ctrl+/ show the sheet.
  const std::size_t boxes = dialogs_.boxes.size();
  press(Qt::Key_F1);
  press(Qt::Key_Slash, Qt::ControlModifier);
  ASSERT_EQ(dialogs_.boxes.size(), boxes + 2);
  EXPECT_EQ(dialogs_.boxes.back().title, "Keyboard shortcuts");
  EXPECT_TRUE(dialogs_.boxes.back().text.contains(
      "<td style='white-space: nowrap; padding-right: 12px'>Alt+Left / Alt+Right</td><td>Previous / next training "
      "day</td>"))
      << dialogs_.boxes.back().text.toStdString();
}

// Ctrl+S and Alt+Left/Right answer wherever the focus is, also on the tab bar.
TEST_F(AtTheBar, KeysWorkFromTheTabBar) {
  open_active();
  press(Qt::Key_2, Qt::ControlModifier);
  QCoreApplication::processEvents();
  app().tabs()->tabBar()->setFocus();
  press(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(app().program_tab()->day(), 1);
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(app().program_tab()->day(), 0);

  type_into("b1r0_weight", "200");
  app().tabs()->tabBar()->setFocus();
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(store().workout(1, 0).empty());
  EXPECT_FALSE(app().program_tab()->dirty());

  // On a tab with nothing of its own to save, unsaved workout edits are saved; else it says so.
  type_into("b1r1_weight", "205");
  show_tab("Log");
  app().tabs()->tabBar()->setFocus();
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(app().program_tab()->dirty());
  EXPECT_EQ(find<QLabel>("undo_text")->text(), "Saved the workout's changes");
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(find<QLabel>("undo_text")->text().startsWith("Nothing to save here"));
  // On the Start tab it saves the intake.
  show_tab("Start");
  type_into("intake_height", "70");
  app().tabs()->tabBar()->setFocus();
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(store().get("height", ""), "70");
}

TEST_F(AtTheBar, EnterInTheRepsOfAStartingMaxAddsIt) {
  open_active();
  type_into("base_w", "140");
  auto* reps = find<QSpinBox>("base_r");
  reps->setFocus();
  QTest::keyClick(reps, Qt::Key_Return);
  ASSERT_EQ(store().lifts().size(), 1u);
  EXPECT_EQ(store().lifts()[0].kind, "baseline");
}

// Each row ticked Done starts the rest its work calls for; the countdown shows
// in the bar and the window title, takes its keys, and sounds once at zero.
TEST_F(AtTheBar, RestTimerWithAnInjectedClock) {
  store().set("rest_medium", "100");  // the lifter's own length for 4-6 reps
  store().add_lift(logged_set("Squat", ymd(2024, 12, 30), 200, 5, {.kind = "baseline"}));  // weights to load
  open_active();
  auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto now = t0;
  rest().use_clock([&now] { return now; });
  int alarms = 0;
  rest().alarm = [&alarms] { ++alarms; };
  show_tab("Program");
  const QString title = window_->windowTitle();

  find<QCheckBox>("b1r0_done")->setChecked(true);  // squat, 6 reps: 4-6
  EXPECT_EQ(rest().text(), "Rest 1:40");
  EXPECT_EQ(window_->windowTitle(), "Rest 1:40 - " + title);
  find<QLineEdit>("b1r1_reps")->setText("2");
  find<QCheckBox>("b1r1_done")->setChecked(true);  // 1-3 reps: heavy, restarts
  EXPECT_EQ(rest().text(), "Rest 3:00");
  find<QCheckBox>("b0r0_done")->setChecked(true);  // a jump
  EXPECT_EQ(rest().text(), "Rest 1:00");

  QWidget* field = find<QLineEdit>("b1r2_weight");
  field->setFocus();
  now += std::chrono::seconds(20);
  rest().tick();
  EXPECT_EQ(rest().text(), "Rest 0:40");
  if (const char* shots = std::getenv("VANTORQ_SCREENSHOTS")) {
    QCoreApplication::processEvents();  // the layout of the bar that just appeared
    window_->grab().save(QString("%1/editor_resting.png").arg(shots));
  }
  QCoreApplication::processEvents();
  auto* pause = find<QPushButton>("rest_pause");
  const QPoint pause_at = pause->mapTo(window_.get(), QPoint(0, 0));
  QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);  // pause
  now += std::chrono::minutes(5);
  rest().tick();
  EXPECT_EQ(rest().text(), "Rest 0:40 (paused)");
  QCoreApplication::processEvents();
  EXPECT_EQ(pause->mapTo(window_.get(), QPoint(0, 0)), pause_at);  // "(paused)" moves no button
  QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);          // resume
  QTest::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(rest().text(), "Rest 1:10");

  // Saving and switching days go on while it runs.
  click("save_workout");
  QTest::mouseClick(find<QToolButton>("day1"), Qt::LeftButton);
  EXPECT_EQ(rest().text(), "Rest 1:10");
  now += std::chrono::seconds(70);
  rest().tick();
  rest().tick();
  EXPECT_EQ(alarms, 1);
  EXPECT_EQ(rest().text(), "Rest over");
  EXPECT_TRUE(find<QLabel>("rest_text")->property("over").toBool());  // its colour changes
  EXPECT_EQ(window_->windowTitle(), "Rest over - " + title);
  QTest::keyClick(find<QLineEdit>("b1r0_weight"), Qt::Key_Period, Qt::ControlModifier);  // skip
  EXPECT_EQ(rest().text(), "");
  EXPECT_EQ(window_->windowTitle(), title);
}

// Plates per side beside every barbell weight, following each keystroke, and
// the lifter's own bar and plates from the Start tab.
TEST_F(AtTheBar, PlatesFollowTheWeightAndTheLiftersBarAndPlates) {
  store().set("units", "kg");
  open_active();
  show_tab("Program");
  auto* weight = find<QLineEdit>("b1r0_weight");
  auto* plates = find<QLabel>("b1r0_plates");
  type_into(weight, "102.5");
  EXPECT_EQ(plates->text(), "25 + 15 + 1.25");
  EXPECT_TRUE(plates->toolTip().startsWith("Per side: 25 + 15 + 1.25 (bar 20 kg)"));
  type_into(weight, "101");
  EXPECT_EQ(plates->text(), "~ 100 / 102.5");
  EXPECT_TRUE(find<QLabel>("b0r0_plates")->text().isEmpty());  // a jump has none

  show_tab("Start");
  type_into("gym_bar", "15");
  type_into("gym_plates", "20x1 5x2");
  click("gym_save");
  EXPECT_EQ(store().get("plates", ""), "20x1 5x2");
  show_tab("Program");
  type_into(find<QLineEdit>("b1r0_weight"), "65");
  EXPECT_EQ(find<QLabel>("b1r0_plates")->text(), "20 + 5");

  type_into("gym_plates", "lots");
  click("gym_save");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Bar and plates");

  // The Log: a column of its own, with the tooltip.
  store().add_lift(logged_set("Bench Press", ymd(2025, 1, 6), 55, 5));
  show_tab("Log");
  auto* log = find<QTreeView>("log_tree");
  const QModelIndex cell = log->model()->index(0, 7);
  EXPECT_EQ(log->model()->headerData(7, Qt::Horizontal).toString(), "Plates per side");
  EXPECT_EQ(cell.data().toString(), "20");
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), "Per side: 20 (bar 15 kg)");
}

}  // namespace
}  // namespace vantorq::testing
