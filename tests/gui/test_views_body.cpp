/*
 * Checks the body tab's two forms, weekly bodyweight and monthly body fat, from input to display.
 * A test fills the widgets or the tab's variables, clicks save, and then compares the store, the
 * table and the chart, which should all tell the same story, with the harness recording dialogs
 * and counting refreshes. The expected dates rest on a today of 2025-03-05 and a start of
 * 2025-01-06, unless a test passes another start. Each test builds its own harness, so no readings
 * carry over between them.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "fixtures/views_harness.h"

using namespace vantorq;
using namespace vantorq::testing;
using Rows = std::vector<std::vector<std::string>>;

TEST(BodyTab, FormsStartOnTheCurrentWeekTodayAndTheSavedMethod) {
  // 2025-03-05 is day 58 after the saved start 2025-01-06: week 9.
  ViewsHarness h("2025-01-06", [](Store& s) { s.set("bodyfat_method", "InBody"); });
  EXPECT_EQ(h.body->bw_pick.str(), week_label(9));
  EXPECT_EQ(h.find<QComboBox>("bw_pick")->currentText().toStdString(), week_label(9));
  // The list starts with week 0, so an entry's index is its week number and 53 entries end at week
  // 52.
  EXPECT_EQ(h.find<QComboBox>("bw_pick")->count(), 53);
  // Programme months are four weeks long: weeks 1-4, 5-8, then 9-12.
  EXPECT_EQ(h.body->bf_vars.month.str(), "3");  // week 9 lies in month 3
  EXPECT_EQ(h.body->bf_vars.date.str(), "2025-03-05");
  EXPECT_EQ(h.find<QComboBox>("bf_form_method")->currentText().toStdString(), "InBody");

  ViewsHarness fresh("2025-04-07");  // before the start: week 0; no method saved
  EXPECT_EQ(fresh.body->bw_pick.str(), week_label(0));
  // Week 0 lies before month 1, so the form falls back on the lowest month it accepts.
  EXPECT_EQ(fresh.body->bf_vars.month.str(), "1");
  EXPECT_EQ(fresh.body->bf_vars.method.str(), "Bod Pod");
}

TEST(BodyTab, WeeklyBodyweightIsReplacedAndNeverDeletedFromHere) {
  ViewsHarness h;
  h.body->bw_pick.set(QString::fromStdString(week_label(3)));
  EXPECT_EQ(h.find<QComboBox>("bw_pick")->currentIndex(), 3);
  h.type("bw_value", "182.5");
  h.click("bw_save");
  auto bws = h.store->bodyweights();
  ASSERT_EQ(bws.size(), 1u);
  EXPECT_EQ(bws[0].week, 3);
  EXPECT_EQ(iso_date(bws[0].date), "2025-01-20");  // start + 2 weeks
  EXPECT_EQ(bws[0].weight, 182.5);
  EXPECT_EQ(h.body->bw_value.str(), "");

  // The picker still stands on week 3, so this save replaces 182.5 instead of adding a second
  // record. The spaces around the number are ignored.
  h.type("bw_value", " 183 ");
  h.click("bw_save");
  // None of these may clear or overwrite week 3, which still reads 183 in the table checked below.
  for (const char* unusable : {"", "abc", "0", "-5"}) {
    h.type("bw_value", unusable);
    int before = h.refreshes;
    h.click("bw_save");
    EXPECT_EQ(h.refreshes, before + 1) << unusable;  // refreshed all the same
  }
  h.body->bw_pick.set(QString::fromStdString(week_label(0)));
  h.type("bw_value", "180");
  h.click("bw_save");

  // The table runs from the newest week to the oldest, while the chart's points run forward in
  // time. Week 0 is dated seven days before the start.
  EXPECT_EQ(cells(h.body->bw_tree()), (Rows{{"3", "2025-01-20", "183"}, {"0", "2024-12-30", "180"}}));
  const auto& series = h.body->bw_chart()->series();
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(h.body->bw_chart()->title(), "Bodyweight (weekly)");
  EXPECT_EQ(series[0].label, "Bodyweight");
  EXPECT_EQ(series[0].color, "#8B1A1A");
  ASSERT_EQ(series[0].points.size(), 2u);
  EXPECT_EQ(iso_date(series[0].points[0].date), "2024-12-30");
  EXPECT_EQ(series[0].points[1].value, 183);
}

TEST(BodyTab, BodyFatReadingsFillThirteenMonthsWithLeanMass) {
  ViewsHarness h;
  h.find<QSpinBox>("bf_month")->setValue(2);
  h.type("bf_date", "2025-02-04");
  h.type("bf_pct", "20");
  h.type("bf_weight", "200");
  h.click("bf_save");
  ASSERT_TRUE(h.dialogs.shown.empty());
  EXPECT_EQ(h.body->bf_vars.pct.str(), "");  // only the percent is emptied
  EXPECT_EQ(h.body->bf_vars.month.str(), "2");
  EXPECT_EQ(h.body->bf_vars.weight.str(), "200");

  // Month 3, tested earlier than month 2's reading, without a weight.
  h.find<QSpinBox>("bf_month")->setValue(3);
  h.type("bf_date", "2025-01-30");
  h.type("bf_pct", "18.5");
  h.type("bf_weight", "");
  h.type_combo("bf_form_method", "Calipers");
  h.click("bf_save");

  auto fats = h.store->bodyfats();
  ASSERT_EQ(fats.size(), 2u);
  // The store's list does not follow the test dates: month 3, tested on 2025-01-30, comes after
  // month 2, tested on 2025-02-04. The chart needs a sort of its own for that reason.
  EXPECT_EQ(fats[0].month, 2);
  EXPECT_EQ(fats[0].method, "Bod Pod");
  EXPECT_EQ(fats[0].weight, 200.0);
  EXPECT_EQ(fats[1].method, "Calipers");
  EXPECT_FALSE(fats[1].weight);

  auto rows = cells(h.body->bf_tree());
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "2025-01-06", "", "", "", ""}));
  // Lean mass is the weight without its fat share: 200 x (1 - 20/100) = 160. The second column is
  // the date the month begins, the third the day of the test.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "2025-02-03", "2025-02-04", "20", "Bod Pod", "160"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "2025-03-03", "2025-01-30", "18.5", "Calipers", ""}));
  // Twelve steps of 28 days from 2025-01-06, 336 days in all.
  EXPECT_EQ(rows[12][1], "2025-12-08");
  for (int m = 1; m < 13; ++m) EXPECT_EQ(days_between(*parse_date(rows[m - 1][1]), *parse_date(rows[m][1])), 28) << m;

  auto* chart = h.body->bf_chart();
  EXPECT_EQ(chart->title(), "Body fat % and lean mass (monthly)");
  ASSERT_EQ(chart->series().size(), 2u);
  EXPECT_EQ(chart->series()[0].label, "Body fat %");
  EXPECT_EQ(chart->series()[0].color, "#1F6F5C");
  ASSERT_EQ(chart->series()[0].points.size(), 2u);
  EXPECT_EQ(chart->series()[0].points[0].value, 18.5);  // sorted by test date
  EXPECT_EQ(chart->series()[1].label, "Lean mass");
  EXPECT_EQ(chart->series()[1].side, gui::Side::right);
  EXPECT_EQ(chart->series()[1].color, "#B8860B");
  // The month 3 reading has no weight, so it adds a point to the percentage line but none to lean
  // mass.
  ASSERT_EQ(chart->series()[1].points.size(), 1u);
  EXPECT_EQ(chart->series()[1].points[0].value, 160);

  // The same month again asks first, showing the reading it would replace.
  h.find<QSpinBox>("bf_month")->setValue(2);
  h.type("bf_date", "2025-02-05");
  h.type("bf_pct", "19");
  // Set before the click, because the question is put and answered while the click is being
  // handled.
  h.dialogs.answer = false;
  h.click("bf_save");
  ASSERT_EQ(h.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.dialogs.shown[0].kind, "question");
  EXPECT_EQ(h.dialogs.shown[0].text.toStdString(),
            "Month 2 already has a reading: 20 % on 2025-02-04, Bod Pod.\n\nReplace it with 19 % on 2025-02-05?");
  EXPECT_EQ(cells(h.body->bf_tree())[1][3], "20");  // kept
  h.dialogs.answer = true;
  // Nothing is typed again: a declined replacement leaves the form filled, so the same reading is
  // offered a second time.
  h.click("bf_save");
  EXPECT_EQ(h.store->bodyfats().size(), 2u);
  EXPECT_EQ(cells(h.body->bf_tree())[1][3], "19");
}

TEST(BodyTab, IncompleteBodyFatFormsAreRefused) {
  // Each case spoils a single field and keeps the other two valid, so the message can have only
  // one cause.
  struct Case {
    const char *month, *date, *pct;
    const char* wrong;  // what the message says was wrong
  } cases[] = {
      {"", "2025-02-04", "20", "Month must be 1-13: \"\" is outside the programme."},      // month cleared
      {"0", "2025-02-04", "20", "Month must be 1-13: \"0\" is outside the programme."},    // month 0
      {"14", "2025-02-04", "20", "Month must be 1-13: \"14\" is outside the programme."},  // month 14
      // below 1 before its fraction is dropped
      {"0.5", "2025-02-04", "20", "Month must be 1-13: \"0.5\" is outside the programme."},
      {"2", "2025-02-04", "", "Body fat % must be a number greater than 0."},     // no percent
      {"2", "2025-02-04", "abc", "Body fat % must be a number greater than 0."},  // unreadable percent
      {"2", "2025-13-01", "20", "2025-13-01 is not a date."},                     // impossible date
      {"2", "", "20", "Date tested is empty."},                                   // no date
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps the dialog count at one and the store empty, whatever the
    // case before it did.
    ViewsHarness h;
    // The spin box itself keeps what is typed within 1-13; the form checks its variable all the
    // same. Put the box at the bound nearest the case so that it leaves the variable as set.
    h.find<QSpinBox>("bf_month")->setValue(std::string(c.month) == "14" ? 13 : 1);
    h.body->bf_vars.month.set(c.month);
    // Stops the case if the spin box has pulled the variable back into its range; the form would
    // then be tested with another month than the one listed.
    ASSERT_EQ(h.body->bf_vars.month.str(), c.month);
    h.type("bf_date", c.date);
    h.type("bf_pct", c.pct);
    h.click("bf_save");
    ASSERT_EQ(h.dialogs.shown.size(), 1u) << c.month << "|" << c.date << "|" << c.pct;
    EXPECT_EQ(h.dialogs.shown[0].kind, "error");
    EXPECT_EQ(h.dialogs.shown[0].title, "Body fat");
    // The form's own text, then what was wrong.
    EXPECT_EQ(h.dialogs.shown[0].text.toStdString(),
              std::string("Enter month 1-13, date (YYYY-MM-DD) and body fat %\n\n") + c.wrong);
    EXPECT_TRUE(h.store->bodyfats().empty());
  }
}

TEST(BodyTab, GuideShowsTheWholeTextFromTheTop) {
  ViewsHarness h;
  auto* guide = h.find<QPlainTextEdit>("bf_guide");
  EXPECT_TRUE(guide->isReadOnly());
  EXPECT_EQ(guide->toPlainText().toStdString(), std::string(BODYFAT_GUIDE));
  // A cursor at the start keeps the view on the first lines; text inserted through the cursor
  // would leave it at the end, and the guide could open on its last lines.
  EXPECT_EQ(guide->textCursor().position(), 0);
}
