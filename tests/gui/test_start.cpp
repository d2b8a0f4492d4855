// The Start tab: intake, unit observer, starting maxes, PR board, jump standards.
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>

#include "gui/tabs/start_tab.h"
#include "gui/widgets/tables.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

// Drives the start tab inside the test window much as a lifter would: widgets are found by object
// name, fields are typed into or set through the tab's variables, and buttons are clicked. The
// effects are checked in the store, in the rows of the tab's trees and in the dialogs the fixture
// recorded. Records the window should show from the start go into the store before open(); a test
// that changes lifts directly in the store afterwards has to refresh the window before it looks at
// the trees again. Rows are compared as text, so the expected values are the rounded, formatted
// ones.
class StartTabTest : public GuiTest {
 protected:
  // All lifts made here share one date, so the rows expected further down can differ only through
  // exercise, weight, reps, kind and done.
  void add_lift(const std::string& exercise, double weight, int reps, const std::string& kind = "training",
                bool done = true) {
    store().add_lift(logged_set(exercise, ymd(2025, 1, 2), weight, reps, {.kind = kind, .done = done}));
  }
  QTreeWidget* tree(const char* name) { return find<QTreeWidget>(name); }
};

TEST_F(StartTabTest, ChoosingAUnitResetsTheIncrementEvenToTheSameUnit) {
  open();
  auto* units = find<QComboBox>("units");
  choose(units, "kg");
  EXPECT_EQ(text_of("increment"), "2.5");
  EXPECT_EQ(find<QLabel>("height_hint")->text(), "Height in cm; weights and box heights in kg / cm.");
  type_into("increment", "1.25");
  // The combo already stands on kg, and Qt's currentIndexChanged stays silent when the index does
  // not change. The reset from 1.25 to 2.5 therefore has to hang on the act of choosing, not on a
  // change of index.
  choose(units, "kg");
  EXPECT_EQ(text_of("increment"), "2.5");
  type_into("increment", "10");
  choose(units, "lb");
  EXPECT_EQ(text_of("increment"), "5");
  EXPECT_FALSE(store().get("units").has_value());  // reaches the store only when saved
}

TEST_F(StartTabTest, SaveIntakeRefusesABadDateAndSavesNothing) {
  open();
  // The name is fine by itself; its absence from the store afterwards shows that one bad date
  // holds back the whole form, not just the date.
  type_into("intake_name", "Boris");
  type_into("start", "2025-1-6");
  click("save_intake");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "error");
  EXPECT_EQ(dialogs_.boxes[0].title, "Start date");
  EXPECT_EQ(dialogs_.boxes[0].text, "Use the format YYYY-MM-DD\n\n2025-1-6 is not a date.");
  EXPECT_FALSE(store().get("name").has_value());
  EXPECT_EQ(find<QLabel>("intake_status")->text(), "Nothing saved: the start date is not a date.");
}

TEST_F(StartTabTest, SaveIntakeRecordsTheWeekZeroBodyweightOnce) {
  open();
  type_into("start", "2025-01-06");
  // The setting keeps the text exactly as typed, spaces included, while the bodyweight record gets
  // the number read from it, 181.5.
  type_into("intake_bodyweight_start", " 181.5 ");
  click("save_intake");
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(store().get("start"), "2025-01-06");
  EXPECT_EQ(store().get("bodyweight_start"), " 181.5 ");
  auto bws = store().bodyweights();
  ASSERT_EQ(bws.size(), 1u);
  EXPECT_EQ(bws[0].week, 0);
  // Week 0 is the week before the start: 2025-01-06 minus 7 days.
  EXPECT_EQ(iso_date(bws[0].date), "2024-12-30");
  EXPECT_EQ(bws[0].weight, 181.5);

  // A second save changes the setting but must leave the week 0 record alone, otherwise editing
  // the intake later would rewrite a logged bodyweight.
  type_into("intake_bodyweight_start", "175");
  click("save_intake");
  bws = store().bodyweights();
  ASSERT_EQ(bws.size(), 1u);
  EXPECT_EQ(bws[0].weight, 181.5);
  EXPECT_EQ(store().get("bodyweight_start"), "175");
}

TEST_F(StartTabTest, StartingMaxesAddRefuseAndRemove) {
  store().set("start", "2025-01-06");
  open();
  auto* start = app().start_tab();
  auto* ex = find<QComboBox>("base_ex");
  EXPECT_EQ(ex->currentText(), "Squat");

  // Refusals: no weight; reps below one whole rep; no exercise.
  type_into("base_w", "");
  click("add_baseline");
  // Each round repairs the field refused before it and spoils another, so each of the three
  // messages has one cause.
  start->base_w.set("200");
  start->base_r.set("0.5");
  click("add_baseline");
  start->base_r.set("3");
  start->base_ex.set("   ");
  click("add_baseline");
  ASSERT_EQ(dialogs_.boxes.size(), 3u);
  const char* why[] = {"Weight must be a number greater than 0.", "Reps must be a whole number of at least 1.",
                       "Exercise is empty."};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialogs_.boxes[i].title, "Starting max");
    EXPECT_EQ(dialogs_.boxes[i].text, QString("Pick an exercise and enter weight and reps\n\n") + why[i]);
  }
  EXPECT_TRUE(store().lifts().empty());

  // Reps of 2.7 count as 2; Enter in the weight field acts as "Add".
  start->base_ex.set(" Front Squat ");
  start->base_r.set("2.7");
  auto* w = find<QLineEdit>("base_w");
  type_into(w, "150");
  QTest::keyClick(w, Qt::Key_Return);
  start->base_ex.set("Bench Press");
  start->base_r.set("5");
  type_into(w, "100");
  click("add_baseline");

  auto lifts = store().lifts();
  ASSERT_EQ(lifts.size(), 2u);
  EXPECT_EQ(lifts[0].exercise, "Front Squat");
  EXPECT_EQ(lifts[0].reps, 2);
  EXPECT_EQ(lifts[0].kind, "baseline");
  EXPECT_EQ(lifts[0].note, "starting max");
  // A starting max is dated seven days before the start, so it comes ahead of the programme's
  // first day, and it carries no week number.
  EXPECT_EQ(iso_date(lifts[0].date), "2024-12-30");
  EXPECT_FALSE(lifts[0].week.has_value());
  EXPECT_TRUE(lifts[0].done);
  EXPECT_EQ(w->text(), "");  // the weight empties, exercise and reps stay
  EXPECT_EQ(start->base_r.get(), "5");
  EXPECT_EQ(store().get("start"), "2025-01-06");  // "Add" saves the intake too

  QTreeWidget* base = tree("base_tree");
  ASSERT_EQ(base->topLevelItemCount(), 2);
  // The last column agrees with the Epley estimate, weight x (1 + reps / 30), rounded: 150 x (1 +
  // 2/30) = 160, and 100 x (1 + 5/30) = 116.7, shown as 117.
  EXPECT_EQ(row_texts(base, 0), QStringList({"Front Squat", "150 x 2", "160"}));
  EXPECT_EQ(row_texts(base, 1), QStringList({"Bench Press", "100 x 5", "117"}));
  // The row id holds the store's id behind a "lift-" prefix, which ties a row to its record
  // whatever its texts say.
  EXPECT_EQ(gui::row_id(base->topLevelItem(1)), QString("lift-%1").arg(*lifts[1].id));

  // "Remove" with nothing selected only refreshes; with a row selected deletes it.
  const int refreshes = app().refresh_count();
  click("remove_baseline");
  EXPECT_EQ(app().refresh_count(), refreshes + 1);
  EXPECT_EQ(store().lifts().size(), 2u);
  // The item is looked up after the refresh, not kept from before it, because a refresh may refill
  // the tree and leave an older item pointer dangling.
  base->topLevelItem(0)->setSelected(true);
  click("remove_baseline");
  lifts = store().lifts();
  ASSERT_EQ(lifts.size(), 1u);
  EXPECT_EQ(lifts[0].exercise, "Bench Press");
  EXPECT_EQ(base->topLevelItemCount(), 1);
}

// What the store refuses (a name past its limit) is told in an error box;
// nothing is saved and what was typed stays for correcting.
TEST_F(StartTabTest, AStartingMaxTheStoreRefusesIsToldAndKeepsWhatWasTyped) {
  store().set("start", "2025-01-06");
  open();
  auto* start = app().start_tab();
  // One character past the limit of 100. The form's own checks on exercise, weight and reps all
  // pass, so the refusal comes from the store and carries a different title from the form's.
  start->base_ex.set(QString(101, 'X'));
  start->base_r.set("5");
  type_into("base_w", "100");
  click("add_baseline");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].kind, "error");
  EXPECT_EQ(dialogs_.boxes[0].title, "Not saved");
  EXPECT_TRUE(dialogs_.boxes[0].text.contains("exercise is longer than 100 characters"))
      << dialogs_.boxes[0].text.toStdString();
  EXPECT_TRUE(store().lifts().empty());
  EXPECT_EQ(text_of("base_w"), "100");
}

TEST_F(StartTabTest, PrBoardTotalIsTheSumOfTheNumbersShown) {
  add_lift("Squat", 100.4, 1);
  add_lift("Bench Press", 100.4, 1);
  // By the same estimate 90 x 3 comes to 99, less than the 100.4 single, so this set fills its own
  // rep column and leaves the estimate at 100.
  add_lift("Bench Press", 90, 3);
  add_lift("Deadlift", 300, 5, "training", false);  // not done: counts nowhere
  open();
  QTreeWidget* board = tree("board");
  ASSERT_EQ(board->topLevelItemCount(), 5);
  EXPECT_EQ(row_texts(board, 0), QStringList({"Squat", "100", "100.4", "-", "-"}));
  EXPECT_EQ(row_texts(board, 1), QStringList({"Bench Press", "100", "100.4", "90", "-"}));
  EXPECT_EQ(row_texts(board, 2), QStringList({"Deadlift", "-", "-", "-", "-"}));
  // A lift with no records keeps its row, which is why the total can be found at index 4 even on
  // an empty board.
  EXPECT_EQ(row_texts(board, 3), QStringList({"Overhead Press", "-", "-", "-", "-"}));
  // 100 + 100 as shown, not the 200.8 of the unrounded estimates.
  EXPECT_EQ(row_texts(board, 4), QStringList({"Total", "200", "", "", ""}));
}

// The board's number columns keep the width a refresh gave them, which is
// the width the view would give columns sized to their contents, and follow
// what they hold at each refresh (wider numbers, then none).
TEST_F(StartTabTest, BoardColumnsAreAsWideAsWhatTheyHoldAfterEachRefresh) {
  open();
  QTreeWidget* board = tree("board");
  QHeaderView* header = board->header();
  auto widths = [header] {
    QList<int> out;
    for (int i = 1; i < header->count(); ++i) out << header->sectionSize(i);
    return out;
  };
  // Gives the reference widths by letting the view size the columns for a moment. Going back to
  // Fixed matters: left on ResizeToContents, the view would follow the contents by itself and the
  // later comparisons would say nothing about the refresh.
  auto as_sized_by_the_view = [header, &widths] {
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    const QList<int> out = widths();
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::Fixed);
    return out;
  };
  const QList<int> empty = widths();
  EXPECT_EQ(empty, as_sized_by_the_view());
  add_lift("Squat", 123456.25, 1);
  app().refresh(false);
  // Taken before the reference is measured, since measuring resizes the very sections being
  // checked.
  const QList<int> wide = widths();
  // The list starts at section 1, so index 1 here is section 2 of the header.
  EXPECT_GT(wide[1], empty[1]);  // "1RM" now holds 123456.25
  EXPECT_EQ(wide, as_sized_by_the_view());
  store().delete_lift(*store().lifts().front().id);
  app().refresh(false);
  // Back to the first widths: the columns must shrink again, not only grow.
  EXPECT_EQ(widths(), empty);
}

TEST_F(StartTabTest, EmptyBoardTotalIsADash) {
  open();
  // With nothing to add up the total is a dash, as in the rows above it, rather than a 0 that
  // would read as a result.
  EXPECT_EQ(row_texts(tree("board"), 4), QStringList({"Total", "-", "", "", ""}));
}

TEST_F(StartTabTest, JumpStandardsWithoutHeight) {
  open();
  QTreeWidget* jumps = tree("jumps");
  ASSERT_EQ(jumps->topLevelItemCount(), 6);
  // The beginner box jump and the vertical jumps are fixed heights, so they show without the
  // lifter's height; the broad jump asks for it even at this level.
  EXPECT_EQ(row_texts(jumps, 0), QStringList({"Beginner", "7.5 in", "enter height", "12 in"}));
  EXPECT_EQ(row_texts(jumps, 1), QStringList({"Intermediate", "enter height", "enter height", "18 in"}));
  EXPECT_EQ(row_texts(jumps, 3), QStringList({"Elite", "enter height", "enter height", "30 in"}));
  EXPECT_EQ(row_texts(jumps, 4), QStringList({"Your best", "-", "-", "-"}));
  EXPECT_EQ(row_texts(jumps, 5), QStringList({"Your level", "Not tested", "Not tested", "Not tested"}));
  // The lifter's own rows stand out.
  EXPECT_TRUE(jumps->topLevelItem(4)->font(1).bold());
  EXPECT_EQ(jumps->topLevelItem(5)->foreground(0).color(), QColor("#8B1A1A"));
  EXPECT_FALSE(jumps->topLevelItem(0)->font(1).bold());

  choose(find<QComboBox>("units"), "kg");
  // The fixed standards are converted and then rounded: 7.5 x 2.54 = 19.05 gives 19, and 12 x 2.54
  // = 30.48 gives 30.
  EXPECT_EQ(row_texts(jumps, 0), QStringList({"Beginner", "19 cm", "enter height", "30 cm"}));
}

TEST_F(StartTabTest, JumpStandardsWithHeightAndBests) {
  // Exactly the intermediate standard for a height of 70 in. Matching a standard counts as
  // reaching it, as it does for the 70 in broad jump below.
  add_lift("Box Jump", 21, 3);
  add_lift("Box Jump", 30, 3, "training", false);  // not done
  // A lift of kind "test" counts towards the best just as a training lift does.
  add_lift("Broad Jump", 70, 1, "test");
  add_lift("Vertical Jump", 10, 1);
  open();
  type_into("intake_height", "70");
  app().refresh();
  QTreeWidget* jumps = tree("jumps");
  EXPECT_EQ(row_texts(jumps, 0), QStringList({"Beginner", QString::fromUtf8("7.5 in \u2713"),
                                              QString::fromUtf8("52.5 in \u2713"), "12 in"}));
  EXPECT_EQ(row_texts(jumps, 1), QStringList({"Intermediate", QString::fromUtf8("21 in \u2713"),
                                              QString::fromUtf8("70 in \u2713"), "18 in"}));
  // No tick here, because the bests of 21 and 70 fall short of 50.4 and 87.5.
  EXPECT_EQ(row_texts(jumps, 2), QStringList({"Proficient", "50.4 in", "87.5 in", "24 in"}));
  EXPECT_EQ(row_texts(jumps, 4), QStringList({"Your best", "21 in", "70 in", "10 in"}));
  // The vertical best of 10 in misses the lowest standard, 12 in, which reads differently from a
  // jump that was not tested at all.
  EXPECT_EQ(row_texts(jumps, 5), QStringList({"Your level", "Intermediate", "Intermediate", "Below beginner"}));

  // Without the height, a tested box or broad jump asks for it.
  type_into("intake_height", "");
  app().refresh();
  // A box jump of 21 in clears the fixed 7.5 in, yet no level is given, since the standards above
  // that one cannot be judged without the height. The vertical standards do not use it, so that
  // level stays.
  EXPECT_EQ(row_texts(jumps, 5),
            QStringList({"Your level", "Enter your height", "Enter your height", "Below beginner"}));
}

TEST_F(StartTabTest, PrilepinChart) {
  open();
  QTreeWidget* chart = tree("prilepin");
  ASSERT_EQ(chart->topLevelItemCount(), 4);
  // After the intensity zone come the reps per set, the optimal total of reps and the range
  // allowed around it, as in Prilepin's table.
  EXPECT_EQ(row_texts(chart, 0), QStringList({"Under 70%", "3-6", "24", "18-30"}));
  EXPECT_EQ(row_texts(chart, 2), QStringList({"80-90%", "2-4", "15", "10-20"}));
  EXPECT_EQ(row_texts(chart, 3), QStringList({"90%+", "1-2", "7", "4-10"}));
}

}  // namespace
}  // namespace vantorq::testing
