// The Log tab's import preview and CSV export, over a real store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <fstream>

#include "fixtures/views_harness.h"
#include "gui/dialogs/import_dialog.h"
#include "vantorq/import/exercise_map.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

// VANTORQ_TEST_DATA has to be set before these tests run: getenv's result goes straight into the
// path, and a null pointer can't build one.
QString fixture(const char* name) {
  return QString::fromStdString((std::filesystem::path(std::getenv("VANTORQ_TEST_DATA")) / "import" / name).string());
}

// Set VANTORQ_SCREENSHOT_DIR to look at the widgets as the lifter sees them.
void shot(QWidget* w, const char* name) {
  // Unset and empty both mean no picture, so an ordinary run writes no files.
  if (const char* dir = std::getenv("VANTORQ_SCREENSHOT_DIR"); dir && *dir)
    w->grab().save(QString(dir) + "/" + name + ".png");
}

// Finds the row by the exact name in column 0 and hands back the combo box in column 2, where the
// lifter picks the exercise to log it as. The cast is unchecked, so column 2 must keep holding a
// QComboBox.
QComboBox* log_as(QTableWidget* map, const QString& name) {
  for (int row = 0; row < map->rowCount(); ++row)
    if (map->item(row, 0)->text() == name) return static_cast<QComboBox*>(map->cellWidget(row, 2));
  // Null means the table has no row of that name.
  return nullptr;
}

}  // namespace

TEST(ImportDialog, PreviewChangedNameImportRememberedAndShownOnEveryTab) {
  ViewsHarness h;
  {
    // The inner scope destroys this dialog before the second one opens below, so the second can
    // learn the lifter's choices only from what was saved.
    gui::ImportDialog dialog(h.values, *h.store, h.window.get());
    ASSERT_TRUE(dialog.load(fixture("strong_comma.csv")));
    const QString facts = dialog.findChild<QLabel*>("import_facts")->text();
    EXPECT_EQ(facts.toStdString(),
              "App: Strong\nSets found: 4\nDates: 2026-04-06 to 2026-04-06\n"
              "Rows skipped: 1 no reps (distance or time only), 1 rest timer");
    auto* units = dialog.findChild<QComboBox*>("import_units");
    EXPECT_TRUE(units->isEnabled());        // Strong doesn't say
    EXPECT_EQ(units->currentText(), "lb");  // the intake's units
    auto* map = dialog.findChild<QTableWidget*>("import_map");
    // Four sets but three rows: the table has one row per name, and the squat was logged twice.
    ASSERT_EQ(map->rowCount(), 3);
    EXPECT_EQ(log_as(map, "Squat (Barbell)")->currentText(), "Squat");
    EXPECT_EQ(log_as(map, "Bench Press (Barbell)")->currentText(), "Bench Press");
    EXPECT_EQ(log_as(map, "Pull Up")->currentText(), gui::KEEP_AS_IS);
    // The two edits go in opposite directions: a name that had no match gets a catalogue lift, and
    // a name that had a match goes back to its own spelling. Both kinds of choice have to survive
    // the import.
    log_as(map, "Pull Up")->setCurrentText("Chin-up");
    log_as(map, "Bench Press (Barbell)")->setCurrentText(gui::KEEP_AS_IS);
    dialog.show();
    shot(&dialog, "import_preview");
    // The click returns only when the import has ended, so the summary and the result can be read
    // on the next lines without waiting.
    dialog.findChild<QPushButton*>("import_ok")->click();
    ASSERT_TRUE(dialog.summary());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  h.refresh();
  std::vector<std::string> names;
  for (const auto& e : h.store->lifts()) names.push_back(e.exercise);
  EXPECT_EQ(names, (std::vector<std::string>{"Squat", "Squat", "Bench Press (Barbell)", "Chin-up"}));
  // Only the names the lifter changed are saved. The squat kept its suggested match and is absent,
  // while "keep as is" is stored as a name mapped to itself, which tells it apart from a name
  // never decided on.
  EXPECT_EQ(import::parse_mapping(h.store->setting(import::MAPPING_SETTING)),
            (import::Mapping{{"Bench Press (Barbell)", "Bench Press (Barbell)"}, {"Pull Up", "Chin-up"}}));
  auto prs = cells(h.find<QTreeWidget>("pr_tree"));
  ASSERT_FALSE(prs.empty());
  EXPECT_EQ(prs[0][0], "Squat");
  EXPECT_EQ(prs[0][2], "262");  // 225 x 5: Epley 262.5, half to even
  shot(h.prs, "prs_after_import");

  // The next import of the same names starts from the lifter's choices, and adds nothing.
  gui::ImportDialog again(h.values, *h.store, h.window.get());
  ASSERT_TRUE(again.load(fixture("strong_comma.csv")));
  auto* map = again.findChild<QTableWidget*>("import_map");
  EXPECT_EQ(log_as(map, "Pull Up")->currentText(), "Chin-up");
  EXPECT_EQ(log_as(map, "Bench Press (Barbell)")->currentText(), gui::KEEP_AS_IS);
  again.findChild<QPushButton*>("import_ok")->click();
  ASSERT_TRUE(again.summary());
  // The sets are compared under their mapped names. Had the saved choices been lost, "Pull Up"
  // would no longer match the stored "Chin-up", and the count would not stay at 4.
  EXPECT_EQ(again.summary()->added, 0u);
  EXPECT_EQ(h.store->lifts().size(), 4u);
}

TEST(ImportDialog, MalformedRowsAreListedAndTheLifterChooses) {
  ViewsHarness h;
  gui::ImportDialog dialog(h.values, *h.store, h.window.get());
  ASSERT_TRUE(dialog.load(fixture("bad_row.csv")));
  auto* bad = dialog.findChild<QListWidget*>("import_bad");
  ASSERT_EQ(bad->count(), 1);
  EXPECT_EQ(bad->item(0)->text().toStdString(), "Line 3: Reps 'five' is not a whole number");
  auto* ok = dialog.findChild<QPushButton*>("import_ok");
  // A bad row blocks the import until the lifter agrees to leave it out; ticking the box is what
  // enables the button.
  EXPECT_FALSE(ok->isEnabled());
  dialog.findChild<QCheckBox*>("import_skip_bad")->setChecked(true);
  EXPECT_TRUE(ok->isEnabled());
  dialog.findChild<QComboBox*>("import_units")->setCurrentText("kg");
  ok->click();
  auto sets = h.store->lifts();
  ASSERT_EQ(sets.size(), 2u);
  // 225 / 0.45359237 = 496.0401, stored as 496.04. The comparison is exact, so the weight must be
  // rounded to two decimals on the way in.
  EXPECT_EQ(sets[0].weight, 496.04);  // 225 kg in the lifter's pounds

  gui::ImportDialog unknown(h.values, *h.store, h.window.get());
  // A file with unknown headers makes load() return false and show a message, so there is no
  // preview to go on with.
  EXPECT_FALSE(unknown.load(fixture("unknown.csv")));
  ASSERT_FALSE(h.dialogs.shown.empty());
  EXPECT_EQ(h.dialogs.shown.back().title, "Import");
  EXPECT_TRUE(h.dialogs.shown.back().text.contains("Headers it reads:"));
}

TEST(ImportDialog, OlderEncodingsAreSaidAndOwnFilesKeepTheirNames) {
  ViewsHarness h;
  const auto cp1252 = h.tmp / "fitnotes.csv";
  // The temporary stream closes at the end of the statement, so the file is complete before load()
  // opens it. The byte E9 is é in Windows-1252; in UTF-8 it would have to be followed by two
  // continuation bytes, and here a plain letter or a comma follows, so the text can't pass as
  // UTF-8.
  std::ofstream(cp1252, std::ios::binary)
      << "Date,Exercise,Category,Weight,Weight Unit,Reps,Distance,Distance Unit,Time,Comment\n"
      << "2025-11-03,D\xE9velopp\xE9,Chest,80,kgs,5,,,,\n";
  gui::ImportDialog dialog(h.values, *h.store, h.window.get());
  ASSERT_TRUE(dialog.load(QString::fromStdString(cp1252.string())));
  EXPECT_TRUE(dialog.findChild<QLabel*>("import_facts")
                  ->text()
                  .endsWith("\nText: The file is not UTF-8 text, so it was read as Windows-1252 (the encoding of "
                            "older Windows and spreadsheet exports)"));
  auto* map = dialog.findChild<QTableWidget*>("import_map");
  ASSERT_EQ(map->rowCount(), 1);
  // The single byte E9 has become a real é, written here as its UTF-8 pair C3 A9.
  EXPECT_EQ(map->item(0, 0)->text(), QString::fromUtf8("D\xC3\xA9velopp\xC3\xA9"));
  EXPECT_TRUE(log_as(map, map->item(0, 0)->text())->isEnabled());

  const auto own = h.tmp / "own.csv";
  // These are the columns the app's own export writes. The name is one that could be taken for a
  // catalogue lift, which shows that names from an own file are not matched again.
  std::ofstream(own, std::ios::binary) << "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n"
                                       << "2025-02-03,Back Squat (Barbell),225,lb,5,,training,5,0,1,1,\n";
  gui::ImportDialog mine(h.values, *h.store, h.window.get());
  ASSERT_TRUE(mine.load(QString::fromStdString(own.string())));
  EXPECT_FALSE(mine.findChild<QLabel*>("import_facts")->text().contains("Text:"));
  QComboBox* name = log_as(mine.findChild<QTableWidget*>("import_map"), "Back Squat (Barbell)");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->currentText(), gui::KEEP_AS_IS);
  // The choice is locked as well as preset: in an own file the name is already the one the lifter
  // logs under.
  EXPECT_FALSE(name->isEnabled());
  mine.findChild<QPushButton*>("import_ok")->click();
  ASSERT_EQ(h.store->lifts().size(), 1u);
  EXPECT_EQ(h.store->lifts()[0].exercise, "Back Squat (Barbell)");
}

TEST(ImportDialog, ExportCsvWritesTheLogInEitherForm) {
  ViewsHarness h;
  h.lift("2025-03-03", "Squat", 200, 5);
  h.lift("2025-03-03", "Squat", 210, 5, false);  // not done: left out of Strong's form
  auto* button = h.find<QPushButton>("log_export_csv");
  ASSERT_NE(button->menu(), nullptr);
  // The proposed name also serves as the file name to save under. The text is compared whole, so
  // column order, empty fields and the CRLF line ends are all part of the format.
  struct Case {
    const char* action;
    const char* proposed;
    std::string text;
    const char* saved;
  } cases[] = {
      {"log_export_csv_vantorq", "Vantorq-log.csv",
       "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\r\n"
       "2025-03-03,Squat,200,lb,5,,training,,,,1,\r\n"
       "2025-03-03,Squat,210,lb,5,,training,,,,0,\r\n",
       "2 sets saved to:\n"},
      {"log_export_csv_strong", "Vantorq-log-strong.csv",
       "Date,Workout Name,Duration,Exercise Name,Set Order,Weight,Reps,Distance,Seconds,Notes,Workout Notes,RPE\r\n"
       "2025-03-03 00:00:00,Workout,0s,Squat,1,200,5,0,0,,,\r\n",
       "1 set saved to:\n"},
  };
  for (const auto& c : cases) {
    const auto path = h.tmp / c.proposed;
    // The answer has to be in place before the action is triggered, because the save dialog is
    // asked for during trigger().
    h.dialogs.save_answer = QString::fromStdString(path.string());
    auto* action = button->menu()->findChild<QAction*>(c.action);
    ASSERT_NE(action, nullptr) << c.action;
    action->trigger();
    ASSERT_FALSE(h.dialogs.save_requests.empty());
    EXPECT_EQ(h.dialogs.save_requests.back().proposed_name.toStdString(), c.proposed);
    EXPECT_EQ(read_text(path), c.text) << c.action;
    ASSERT_FALSE(h.dialogs.shown.empty());
    EXPECT_EQ(h.dialogs.shown.back().title, "Saved");
    // Only the start is compared, as the path follows it. The count is of sets written, not sets
    // logged: 2 in the first form, 1 in the second, with the singular to match.
    EXPECT_TRUE(h.dialogs.shown.back().text.startsWith(c.saved)) << h.dialogs.shown.back().text.toStdString();
  }
  shot(h.log, "log_tab");
}

// Cancel while the import runs (on its worker thread) rolls it back: nothing is added.
TEST(ImportDialog, CancelWhileImportingAddsNothing) {
  ViewsHarness h;
  const auto file = h.tmp / "big.csv";
  {
    // The scope closes the stream, so the last rows are on disk before the file is loaded.
    std::ofstream out(file);
    out << "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n";
    // The weight rises with i, so no two rows are the same set and none can be dropped as a
    // duplicate. The dates only cycle through nine valid days: i = 0 gives 2024-01-10, i = 10
    // gives 2024-02-11.
    for (int i = 0; i < 5000; ++i)
      out << "2024-0" << 1 + i % 9 << "-1" << i % 9 << ",Squat," << 100 + i << ",lb,5,,training,,,,1,\n";
  }
  gui::ImportDialog dialog(h.values, *h.store, h.window.get());
  ASSERT_TRUE(dialog.load(QString::fromStdString(file.string())));
  std::vector<int> seen;
  // Called while the click on import_ok below is still running, which is why the dialog must
  // report busy here and no longer once that click returns.
  dialog.on_progress = [&](int permille) {
    seen.push_back(permille);
    EXPECT_TRUE(dialog.busy());
    // Waiting for a value above 0 puts the cancel in the middle of the import, not ahead of it.
    if (permille > 0) dialog.findChild<QPushButton*>("import_cancel")->click();
  };
  dialog.findChild<QPushButton*>("import_ok")->click();
  EXPECT_FALSE(dialog.busy());
  EXPECT_FALSE(dialog.summary());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(h.store->lifts().empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(seen.back(), 1000);  // it stopped before the end

  // Without Cancel the same file goes in whole.
  gui::ImportDialog again(h.values, *h.store, h.window.get());
  ASSERT_TRUE(again.load(QString::fromStdString(file.string())));
  again.findChild<QPushButton*>("import_ok")->click();
  ASSERT_TRUE(again.summary());
  // The full 5000 also show that the cancelled run left nothing behind that would make these rows
  // count as duplicates.
  EXPECT_EQ(h.store->lifts().size(), 5000u);
}

// The preview says which training maxes an import of old sets would change,
// and "History only" keeps them out (a setting the import then saves).
TEST(ImportDialog, SaysWhichTrainingMaxesChangeAndOffersHistoryOnly) {
  ViewsHarness h;
  // The stored single of 300 is what the squat's training max stands on before the import.
  h.store->add_lift(vantorq::testing::logged_set("Squat", day("2024-12-30"), 300, 1, {.kind = "baseline"}));
  const auto file = h.tmp / "old.csv";
  // The file has one lift that beats its current max, one that has none yet, and a barbell row set
  // that must not appear among the changes.
  std::ofstream(file) << "date,exercise,weight,unit,reps,rpe,kind,week,day,set,done,note\n"
                         "2021-06-01,Squat,355,lb,1,,training,,,,1,\n"
                         "2021-06-02,Bench Press,200,lb,1,,training,,,,1,\n"
                         "2021-06-03,Barbell Row,150,lb,8,,training,,,,1,\n";
  gui::ImportDialog dialog(h.values, *h.store, h.window.get());
  ASSERT_TRUE(dialog.load(QString::fromStdString(file.string())));
  EXPECT_EQ(dialog.training_max_changes(), QStringList({"Squat training max 300 -> 355, from a set of 2021-06-01",
                                                        "Bench Press training max none -> 200, from a set of "
                                                        "2021-06-02"}));
  auto* history = dialog.findChild<QCheckBox*>("import_history_only");
  EXPECT_FALSE(history->isChecked());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("import_history_date")->text(), "2025-01-06");  // the programme's start
  history->setChecked(true);
  // The list is worked out anew when the box is ticked. The sets are from 2021, before the
  // 2025-01-06 limit, so none may move a training max.
  EXPECT_TRUE(dialog.training_max_changes().isEmpty());
  EXPECT_EQ(dialog.findChild<QLabel*>("import_tm_changes")->text(),
            "This import changes no training max of the current cycle.");
  dialog.findChild<QPushButton*>("import_ok")->click();
  ASSERT_TRUE(dialog.summary());
  EXPECT_EQ(h.store->get("history_before", ""), "2025-01-06");
  // The baseline set plus the three imported ones.
  EXPECT_EQ(h.store->lifts().size(), 4u);  // the sets are all there, for history and records
}
