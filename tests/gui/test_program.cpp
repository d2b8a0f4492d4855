// The Program tab: pickers, day buttons, the week's bodyweight and the editor.
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include "gui/editor/record_news.h"

#include "gui/editor/workout_editor.h"
#include "gui/tabs/program_tab.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

class ProgramTabTest : public GuiTest {
 protected:
  // Start Monday 6 January 2025; today Monday 6 January (week 1).
  void open_program(const Date& today = ymd(2025, 1, 6)) {
    store().set("start", "2025-01-06");
    set_today(today);
    open();
    show_tab("Program");
  }
  gui::ProgramTab& tab() { return *app().program_tab(); }
  QString status() { return find<QLabel>("wo_status")->text(); }
  QToolButton* day_button(int i) { return find<QToolButton>(QString("day%1").arg(i)); }
  void click_day(int i) { QTest::mouseClick(day_button(i), Qt::LeftButton); }
  QCheckBox* done_box(int block, int row) { return find<QCheckBox>(QString("b%1r%2_done").arg(block).arg(row)); }
  void pick_week(int week) {
    values().week.set(values().week_labels[week]);
    app().refresh();
  }
};

TEST_F(ProgramTabTest, MonthAndWeekPickersStayInStep) {
  open_program();
  auto* month = find<QComboBox>("month_pick");
  auto* week = find<QComboBox>("week_combo");
  EXPECT_EQ(month->currentIndex(), 1);
  EXPECT_EQ(week->count(), 4);
  EXPECT_TRUE(week->currentText().startsWith("Week 1 - Cycle 1"));

  // A month that already holds the selected week changes nothing, refreshes nothing.
  const int refreshes = app().refresh_count();
  choose(month, month->itemText(1));
  EXPECT_EQ(app().refresh_count(), refreshes);
  EXPECT_TRUE(week->currentText().startsWith("Week 1 - "));

  choose(month, month->itemText(0));
  EXPECT_EQ(app().refresh_count(), refreshes + 1);
  ASSERT_EQ(week->count(), 1);
  EXPECT_EQ(week->itemText(0), "Week 0 - Baseline test (optional)");
  EXPECT_EQ(values().week_no(), 0);

  choose(month, month->itemText(3));
  EXPECT_EQ(values().week_no(), 9);
  QStringList listed;
  for (int i = 0; i < week->count(); ++i) listed << week->itemText(i).section(" - ", 0, 0);
  EXPECT_EQ(listed, QStringList({"Week 9", "Week 10", "Week 11", "Week 12"}));

  // Choosing a week refreshes and the month follows any write of the week.
  choose(week, week->itemText(2));
  EXPECT_EQ(values().week_no(), 11);
  values().week.set(values().week_labels[50]);
  EXPECT_EQ(month->currentIndex(), 13);
}

TEST_F(ProgramTabTest, WeekZeroDayButtonsShowTheWeekBeforeTheStart) {
  open_program(ymd(2025, 1, 2));  // before the start: week 0
  EXPECT_EQ(values().week_no(), 0);
  EXPECT_TRUE(day_button(0)->text().contains("  |  Mon Dec 30  |  0/"));
  EXPECT_TRUE(day_button(1)->text().contains("  |  Wed Jan 01  |  0/"));
  EXPECT_TRUE(day_button(2)->text().contains("  |  Fri Jan 03  |  0/"));
  EXPECT_TRUE(day_button(2)->isChecked());  // Thursday: the tab opens on the next session, Friday's
}

// The tab opens on today's training day, else the next one, also in the week after.
TEST_F(ProgramTabTest, OpensOnTodaysTrainingDayOrTheNextOne) {
  struct Case {
    Date today;
    int week, day;
  };
  for (const Case& c : {Case{ymd(2025, 1, 8), 1, 1}, Case{ymd(2025, 1, 7), 1, 1}, Case{ymd(2025, 1, 10), 1, 2},
                        Case{ymd(2025, 1, 11), 2, 0}, Case{ymd(2025, 1, 6), 1, 0}}) {
    window_.reset();
    open_program(c.today);
    EXPECT_EQ(values().week_no(), c.week) << iso_date(c.today);
    EXPECT_EQ(tab().day(), c.day) << iso_date(c.today);
    EXPECT_TRUE(day_button(c.day)->isChecked());
    EXPECT_EQ(tab().shown(), std::make_optional(std::pair{c.week, c.day}));
  }
}

TEST_F(ProgramTabTest, DayButtonTextShowsProgressAndTick) {
  open_program();
  EXPECT_EQ(day_button(0)->text(), "Day 1 - Heavy  |  Mon Jan 06  |  0/22 sets");
  click("mark_all_done");
  click("save_workout");
  EXPECT_EQ(day_button(0)->text(), QString::fromUtf8("Day 1 - Heavy  |  Mon Jan 06  |  22/22 sets  \u2713"));
}

TEST_F(ProgramTabTest, ThisWeekPicksTheNextSessionOrKeepsTheDay) {
  open_program(ymd(2025, 1, 2));
  struct Case {
    Date today;
    int day_before;
    int expected_day;
  };
  // Thursday of week 1: the Friday session. Saturday: the week is over, day unchanged.
  for (const Case& c : {Case{ymd(2025, 1, 9), 0, 2}, Case{ymd(2025, 1, 11), 1, 1}, Case{ymd(2025, 1, 6), 2, 0}}) {
    click_day(c.day_before);
    set_today(c.today);
    click("this_week");
    EXPECT_EQ(values().week_no(), 1);
    EXPECT_EQ(tab().day(), c.expected_day) << iso_date(c.today);
    EXPECT_TRUE(day_button(c.expected_day)->isChecked());
  }
  // "This week" uses the start in the field, saved first.
  type_into("start", "2024-12-30");
  set_today(ymd(2025, 1, 9));
  click("this_week");
  EXPECT_EQ(store().get("start"), "2024-12-30");
  EXPECT_EQ(values().week_no(), 2);
}

TEST_F(ProgramTabTest, EditsSurviveTabChangesAndAPlainRefresh) {
  open_program();
  type_into("b1r0_weight", "142.5");
  EXPECT_TRUE(tab().dirty());
  EXPECT_EQ(status(), "Unsaved changes - press Save workout");
  show_tab("Log");
  show_tab("Program");
  app().refresh(false);
  EXPECT_EQ(text_of("b1r0_weight"), "142.5");
  EXPECT_EQ(status(), "Unsaved changes - press Save workout");
  EXPECT_TRUE(store().workout(1, 0).empty());

  // A rebuild (as after a cloud operation) drops them.
  app().refresh(true);
  EXPECT_EQ(text_of("b1r0_weight"), "");
  EXPECT_FALSE(tab().dirty());
}

TEST_F(ProgramTabTest, SwitchingDaySavesEditsQuietly) {
  open_program();
  type_into("b2r1_weight", "135");
  type_into("b2r1_reps", "5");
  done_box(2, 1)->setChecked(true);
  done_box(2, 2)->setChecked(true);  // ticked without reps typed? it has the plan's reps
  type_into("b2r0_reps", "");
  done_box(2, 0)->setChecked(true);  // ticked with no reps: saved as not done, quietly
  click_day(1);
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(tab().shown(), (std::pair<int, int>{1, 1}));
  EXPECT_FALSE(tab().dirty());

  auto saved = store().workout(1, 0);
  ASSERT_EQ(saved.size(), 22u);  // every row is saved, done or not
  std::vector<LogEntry> bench;
  for (const auto& e : saved)
    if (e.exercise == "Bench Press") bench.push_back(e);
  ASSERT_EQ(bench.size(), 3u);
  EXPECT_FALSE(bench[0].done);
  EXPECT_EQ(bench[1].weight, 135);
  EXPECT_EQ(bench[1].reps, 5);
  EXPECT_TRUE(bench[1].done);
  EXPECT_TRUE(bench[2].done);
  // Every tab shows the store after that save.
  EXPECT_TRUE(day_button(0)->text().contains("|  2/22 sets"));

  click_day(0);
  EXPECT_EQ(text_of("b2r1_weight"), "135");
  EXPECT_EQ(text_of("b2r0_reps"), "");
  EXPECT_TRUE(done_box(2, 1)->isChecked());
  EXPECT_FALSE(done_box(2, 0)->isChecked());
}

TEST_F(ProgramTabTest, SaveStatusCountsDoneSetsAndWarnsAboutMissingReps) {
  open_program();
  click_day(1);                     // Day 2 - Light: Broad Jump, Med Ball Chest Pass, Squat, ...
  type_into("b2r0_weight", "135");  // no starting max: the Squat rows start empty
  type_into("b2r1_weight", "135");
  done_box(2, 0)->setChecked(true);
  done_box(2, 1)->setChecked(true);
  click("save_workout");
  EXPECT_EQ(status(), "Saved Day 2 - Light: 2 sets done");
  EXPECT_FALSE(tab().dirty());
  dialogs_.boxes.clear();  // the first squat sets are records: told, not the point here

  done_box(2, 1)->setChecked(false);
  type_into("b2r2_reps", "0.5");
  done_box(2, 2)->setChecked(true);
  type_into("b3r0_reps", "");
  done_box(3, 0)->setChecked(true);
  click("save_workout");
  EXPECT_EQ(status(), "Saved Day 2 - Light: 1 set done");
  ASSERT_FALSE(dialogs_.boxes.empty());
  EXPECT_EQ(dialogs_.boxes[0].kind, "warning");
  EXPECT_EQ(dialogs_.boxes[0].title, "Check reps");
  EXPECT_EQ(dialogs_.boxes[0].text,
            "These sets are ticked Done but have no reps, so they were saved as not done:\n"
            "Squat set 3\nOverhead Press set 1");
}

TEST_F(ProgramTabTest, NewRecordsAreAnnouncedAndCtrlSSaves) {
  LogEntry base;
  base.date = ymd(2024, 12, 30);
  base.exercise = "Squat";
  base.weight = 200;
  base.reps = 5;
  base.kind = "baseline";
  store().add_lift(base);
  open_program();
  EXPECT_EQ(text_of("b1r0_weight"), "165");  // 70 % of 233.3, rounded to 5
  EXPECT_EQ(find<QLabel>("block1_scheme")->text(), "   3 x 6 @ 70%   -   TM 233");
  type_into("b1r0_weight", "210");
  done_box(1, 0)->setChecked(true);
  window_->activateWindow();
  find<QLineEdit>("b1r0_weight")->setFocus();
  QTest::keyClick(window_->windowHandle(), Qt::Key_S, Qt::ControlModifier);
  auto saved = store().workout(1, 0);
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "info");
  EXPECT_EQ(dialogs_.boxes[0].title, "New PR!");
  // 210 x 6 (Epley 252) beats the baseline 200 x 5: one line for the exercise.
  EXPECT_EQ(dialogs_.boxes[0].text, "Squat 210 x 6: new 6RM, est. 1RM 252");

  // Saving again with nothing changed tells nothing new.
  click("save_workout");
  EXPECT_EQ(dialogs_.boxes.size(), 1u);

  // A record saved quietly on a day switch is told in the status line, not a box.
  type_into("b1r0_weight", "215");
  click_day(1);
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(status(), "Saved week 1 Day 1 - Heavy. New PR! Squat 215 x 6: new 6RM, est. 1RM 258");
  // ... and it stays with the session it speaks of only until another is shown.
  click_day(2);
  EXPECT_EQ(status(), "");
}

TEST(RecordNews, OneLinePerExerciseForTheSetsTheSaveMadeNew) {
  auto set = [](const char* ex, double w, int reps, int set_no, bool done = true) {
    return logged_set(ex, ymd(2025, 1, 6), w, reps, {.week = 1, .day = 0, .set_no = set_no, .done = done});
  };
  LogEntry older = set("Squat", 185, 5, 1);
  older.week = std::nullopt;
  const std::vector<LogEntry> others{older};
  // A first-ever exercise: one line naming its highest rep max, not eight.
  EXPECT_EQ(gui::record_lines({}, {set("Barbell Row", 60, 8, 1)}),
            std::vector<std::string>{"Barbell Row 60 x 8: new 8RM, est. 1RM 76"});
  // Three sets each beating the 185: the best of them is named once.
  EXPECT_EQ(gui::record_lines(others, {set("Squat", 190, 5, 1), set("Squat", 200, 5, 2), set("Squat", 195, 5, 3)}),
            std::vector<std::string>{"Squat 200 x 5: new 5RM, est. 1RM 233"});
  // A jump's record is its best height.
  EXPECT_EQ(gui::record_lines({}, {set("Box Jump", 24, 3, 1)}), std::vector<std::string>{"Box Jump 24: new best"});

  // Only new, changed or newly done sets count.
  const std::vector<LogEntry> before{set("Squat", 200, 5, 1), set("Squat", 200, 5, 2, false), set("Squat", 200, 5, 3)};
  const std::vector<LogEntry> after{set("Squat", 200, 5, 1), set("Squat", 200, 5, 2), set("Squat", 205, 5, 3),
                                    set("Squat", 200, 5, 4), set("Squat", 210, 5, 5, false)};
  std::vector<int> changed;
  for (const auto& e : gui::changed_done_sets(before, after)) changed.push_back(*e.set_no);
  EXPECT_EQ(changed, (std::vector<int>{2, 3, 4}));
}

TEST_F(ProgramTabTest, DoneWithoutWeightIsListedWithTheMissingReps) {
  open_program();
  type_into("b1r0_weight", "");
  done_box(1, 0)->setChecked(true);
  click("save_workout");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Check weights");
  EXPECT_EQ(dialogs_.boxes[0].text,
            "These sets are ticked Done but have no weight, so they were saved with a weight of 0:\nSquat set 1");
}

TEST_F(ProgramTabTest, EditorKeepsItsPlaceAndTheCursorGoesToTheNewSet) {
  open_program();
  window_->resize(1024, 700);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QCoreApplication::processEvents();
  gui::WorkoutEditor* editor = tab().editor();
  QScrollBar* bar = editor->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const std::size_t last = editor->blocks().size() - 1;
  bar->setValue(bar->maximum());
  const int place = bar->value();

  QTest::mouseClick(find<QPushButton>(QString("block%1_add").arg(last)), Qt::LeftButton);
  QCoreApplication::processEvents();
  const std::size_t rows = editor->blocks()[last].rows.size();
  const QString new_weight = QString("b%1r%2_weight").arg(last).arg(rows - 1);
  QLineEdit* field = find<QLineEdit>(new_weight);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // Not back at the top: still at the foot of the list, with the new row in view.
  EXPECT_GT(bar->value(), 0);
  EXPECT_GE(bar->value(), std::min(place, bar->maximum()));
  EXPECT_TRUE(editor->viewport()->rect().contains(field->mapTo(editor->viewport(), QPoint(1, 1))));

  const int before_save = bar->value();
  click("save_workout");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), before_save);

  // Another day starts at its top.
  click_day(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(ProgramTabTest, MarkAllAddSetAndResetThenSave) {
  open_program();
  click("mark_all_done");
  EXPECT_TRUE(tab().dirty());
  EXPECT_TRUE(done_box(0, 3)->isChecked());
  QTest::mouseClick(find<QPushButton>("block1_add"), Qt::LeftButton);
  auto blocks = tab().editor()->collect();
  ASSERT_EQ(blocks[1].rows.size(), 4u);
  EXPECT_EQ(blocks[1].rows[3].target, "extra set");
  EXPECT_FALSE(blocks[1].rows[3].done);
  click("save_workout");
  EXPECT_EQ(store().workout(1, 0).size(), 23u);

  click("reset_workout");
  EXPECT_TRUE(tab().dirty());
  EXPECT_EQ(store().workout(1, 0).size(), 23u);  // nothing changes until saved
  click("save_workout");
  auto saved = store().workout(1, 0);
  EXPECT_EQ(saved.size(), 22u);
  for (const auto& e : saved) EXPECT_FALSE(e.done) << e.exercise;
}

TEST_F(ProgramTabTest, WeekBodyweightSavesAndAnEmptyEntryDeletes) {
  open_program();
  auto* bw = find<QLineEdit>("bw_week");
  type_into(bw, "182");
  QTest::keyClick(bw, Qt::Key_Return);
  auto bws = store().bodyweights();
  ASSERT_EQ(bws.size(), 1u);
  EXPECT_EQ(bws[0].week, 1);
  EXPECT_EQ(iso_date(bws[0].date), "2025-01-06");
  EXPECT_EQ(bw->text(), "182");

  pick_week(0);
  EXPECT_EQ(bw->text(), "");
  type_into(bw, "180.5");
  click("save_bw");
  EXPECT_EQ(iso_date(store().bodyweights().front().date), "2024-12-30");
  EXPECT_EQ(status(), "Bodyweight of week 0 saved: 180.5 lb");  // the save is confirmed

  pick_week(1);
  type_into(bw, "");
  click("save_bw");
  EXPECT_EQ(status(), "Bodyweight of week 1 cleared");
  bws = store().bodyweights();
  ASSERT_EQ(bws.size(), 1u);
  EXPECT_EQ(bws[0].week, 0);
}

TEST_F(ProgramTabTest, BodyFatReminderOnTheFirstWeekOfEachMonth) {
  open_program();
  auto* due = find<QLabel>("bf_due");
  struct Case {
    int week;
    QString text;
  };
  for (const Case& c :
       {Case{1, "Body fat test due this week (month 1) - enter it on the Body tab"}, Case{2, ""}, Case{0, ""},
        Case{49, "Body fat test due this week (month 13) - enter it on the Body tab"}, Case{52, ""}}) {
    pick_week(c.week);
    EXPECT_EQ(due->text(), c.text) << c.week;
  }
}

TEST_F(ProgramTabTest, BlockHeadingsFollowThePrescription) {
  open_program();
  click_day(1);
  EXPECT_EQ(find<QLabel>("block7_name")->text(), "Plank");
  EXPECT_EQ(find<QLabel>("block7_reps_heading")->text(), "Seconds");
  EXPECT_EQ(find<QLabel>("block2_reps_heading")->text(), "Reps");
  EXPECT_EQ(find<QLabel>("block0_weight_heading")->text(), "Height / distance (in)");
  EXPECT_EQ(find<QLabel>("block2_weight_heading")->text(), "Weight (lb)");

  // A block without sets shows its reps text alone as the scheme.
  WorkoutBlock b;
  b.p.exercise = "Plank";
  b.p.sets = 0;
  b.p.reps = "30-60s";
  b.p.kind = "accessory";
  b.source = "pick a weight";
  gui::WorkoutEditor editor;
  editor.render({b}, "kg", "cm");
  auto* scheme = editor.findChild<QLabel*>("block0_scheme");
  ASSERT_NE(scheme, nullptr);
  EXPECT_EQ(scheme->text(), "   30-60s   -   pick a weight");
  EXPECT_FALSE(editor.findChild<QLineEdit*>("b0r0_weight"));
}

}  // namespace
}  // namespace vantorq::testing
