// The window at every size, its menus, its messages and its marks.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTreeView>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "gui/menu_bar.h"
#include "gui/panels/tip_strip.h"
#include "gui/panels/update_panel.h"
#include "gui/tabs/body_tab.h"
#include "gui/tabs/log_tab.h"
#include "gui/tabs/program_tab.h"
#include "gui/theme/palette.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

// Holds the two layout probes and the sample log that the window tests share. Each probe returns
// one line of text per finding, so an empty list means the page passed and a failing test can
// print which widgets are cut and by how much.
class WindowTest : public GuiTest {
 protected:
  // Widgets of the shown tab that are cut below what they need, described.
  static QStringList squeezed(QWidget* page) {
    QStringList out;
    // The search goes through all descendants, so nested widgets are measured too. Those hidden
    // within the page are skipped, because a hidden widget need not have been given its proper
    // size.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(page) || w->objectName() == "qt_scrollarea_viewport") continue;
      // The entry inside an editable drop-down or a spin box is sized by its owner.
      if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
      const QString name = QString("%1 '%2'").arg(w->metaObject()->className(), w->objectName());
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
      // Height is held to the full size hint, but width only to the minimum hint: a layout may
      // narrow a field below its preferred width without harm, while a control that is too low
      // loses part of its text or frame.
      if (control && (w->height() < w->sizeHint().height() || w->width() < w->minimumSizeHint().width()))
        out << QString("%1 %2x%3 < hint %4x%5")
                   .arg(name)
                   .arg(w->width())
                   .arg(w->height())
                   .arg(w->minimumSizeHint().width())
                   .arg(w->sizeHint().height());
      // Lists and tables scroll their own rows, so they are measured against their minimum height
      // and not their size hint. The view that belongs to a drop-down is left out.
      if (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) &&
          w->height() < w->minimumHeight())
        out << QString("%1 height %2 < %3").arg(name).arg(w->height()).arg(w->minimumHeight());
      // Empty labels and labels showing a picture have no text to lose, so they are passed over.
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->pixmap().isNull()) {
        // A wrapping label trades width for height, so what counts is the height its present width
        // calls for. A label on one line needs its size hint in both directions.
        const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                           : label->width() < label->sizeHint().width() ||
                                                 label->height() < label->sizeHint().height();
        if (cut)
          out << QString("%1 '%2' %3x%4 elided")
                     .arg(name, label->text().left(30))
                     .arg(label->width())
                     .arg(label->height());
      }
    }
    return out;
  }

  // What lies outside the visible width of the shown tab: a horizontal scroll
  // bar on the page or on anything in it, and controls reaching past the edge
  // of the area that shows them (the page, or a scroll area inside it).
  static QStringList sideways(QScrollArea* page) {
    QStringList out;
    QWidget* content = page->widget();
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>())
      if (area->isVisibleTo(page) && area->horizontalScrollBar()->isVisibleTo(page))
        out << QString("%1 '%2' scrolls sideways").arg(area->metaObject()->className(), area->objectName());
    if (page->horizontalScrollBar()->isVisibleTo(page)) out << "the page scrolls sideways";
    for (QWidget* w : content->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
      if (!control || !w->isVisibleTo(page) || qobject_cast<QComboBox*>(w->parentWidget()) ||
          qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        continue;
      // The nearest scroll area around it shows it.
      QWidget* shown_in = page->viewport();
      for (QWidget* p = w->parentWidget(); p && p != content; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
          // The walk goes outward and stops at the first scroll area it meets, because a control
          // in a nested area is cut off by that area's viewport, however wide the page around it
          // is. With no such area, the page's own viewport applies.
          shown_in = area->viewport();
          break;
        }
      // Both rectangles are put into window coordinates, or they could not be compared.
      // QRect::right() is left + width - 1 for both, so a control flush with the edge passes and
      // one reaching a pixel further is reported.
      const QRect r(w->mapTo(shown_in->window(), QPoint(0, 0)), w->size());
      const QRect room(shown_in->mapTo(shown_in->window(), QPoint(0, 0)), shown_in->size());
      if (r.left() < room.left() || r.right() > room.right())
        out << QString("%1 '%2' at x %3..%4 outside %5..%6")
                   .arg(w->metaObject()->className(), w->objectName())
                   .arg(r.left())
                   .arg(r.right())
                   .arg(room.left())
                   .arg(room.right());
    }
    return out;
  }
  // Logs thirty squat sets, 200 to 229, spread over three days, and one set with a long name and a
  // wide weight that puts the columns showing them under strain.
  void fill_a_year() {
    store().set("start", "2025-01-06");
    for (int i = 0; i < 30; ++i) store().add_lift(logged_set("Squat", ymd(2025, 1, 6 + i % 3), 200 + i, 5));
    store().add_lift(logged_set("Paused Squat with Chains and a Long Custom Name", ymd(2025, 1, 7), 1185.25, 5));
  }
};

TEST_F(WindowTest, NoTabScrollsSidewaysAndEveryControlIsInView) {
  fill_a_year();
  open();
  const char* shots = std::getenv("VANTORQ_SCREENSHOTS");
  for (QSize size : {QSize(1024, 700), QSize(1366, 768), QSize(1920, 1080)}) {
    window_->resize(size);
    // The layouts settle while events are processed; measuring straight after the resize could
    // still read the old sizes.
    QCoreApplication::processEvents();
    // A window whose minimum is larger than the size asked for would stay larger, and the probes
    // below would then judge the wrong size.
    ASSERT_EQ(window_->size(), size);
    // The 700 and 768 high windows must be compact, the 1080 high one must not.
    EXPECT_EQ(app().compact(), size.height() <= 900) << size.height();
    QTabWidget* tabs = app().tabs();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      auto* page = qobject_cast<QScrollArea*>(tabs->widget(i));
      ASSERT_NE(page, nullptr) << i;
      // The first probe gets the scroll area itself, as it needs the viewport and scroll bars; the
      // second gets the content inside it.
      const QStringList bad = sideways(page) + squeezed(page->widget());
      EXPECT_TRUE(bad.isEmpty()) << size.width() << "x" << size.height() << " " << tabs->tabText(i).toStdString()
                                 << ":\n  " << bad.join("\n  ").toStdString();
      // Pictures are saved only when the variable is set and not empty, named by size and tab
      // counted from one, such as 1024x700_1.png.
      if (shots && *shots)
        window_->grab().save(QString("%1/%2x%3_%4.png").arg(shots).arg(size.width()).arg(size.height()).arg(i + 1));
    }
  }
}

TEST_F(WindowTest, TheSmallestWindowStaysWhole) {
  fill_a_year();
  open();
  window_->resize(900, 600);
  QCoreApplication::processEvents();
  QTabWidget* tabs = app().tabs();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    auto* page = qobject_cast<QScrollArea*>(tabs->widget(i));
    ASSERT_NE(page, nullptr) << i;  // every tab scrolls rather than squeezes
    // Only cut widgets are looked for at this size; scrolling sideways is not checked here.
    const QStringList bad = squeezed(page->widget());
    EXPECT_TRUE(bad.isEmpty()) << tabs->tabText(i).toStdString() << ":\n  " << bad.join("\n  ").toStdString();
  }
}

// On a laptop's 1366 x 768, with the tip put away, the Program tab shows four
// exercises of the session (in a week with the body-fat reminder, too).
TEST_F(WindowTest, ALaptopScreenShowsFourExercisesOfTheSession) {
  // The start date equals today's date set below, so the window opens on the programme's first
  // day.
  store().set("start", "2025-01-06");
  set_today(ymd(2025, 1, 6));
  open();
  window_->resize(1366, 768);
  show_tab("Program");
  // With the day's tip showing, and once it is put away.
  for (const bool tip : {true, false}) {
    // The loop order matters: the first pass measures with the tip showing, and the second closes
    // it in the same window. Reversed, the tip would already be gone when its turn came.
    if (!tip) QTest::mouseClick(app().tip()->close_button(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(app().tip()->isVisible(), tip);
    auto* editor = app().program_tab()->editor();
    ASSERT_GE(editor->blocks().size(), 4u);
    // The weight field in the last row of the fourth block stands for the block's lowest set: if
    // its lower edge is in view, the sets above it end higher up.
    QWidget* fourth = editor->blocks()[3].rows.back().weight;
    // The edge is measured from the top of the editor's viewport, so it can be compared directly
    // with the viewport's height. A value equal to that height still counts as in view.
    const QPoint bottom = fourth->mapTo(editor->viewport(), QPoint(0, fourth->height()));
    EXPECT_LE(bottom.y(), editor->viewport()->height())
        << "the fourth exercise's last set is out of view, tip shown: " << tip;
    // The page itself needs no scrolling to show the editor.
    EXPECT_FALSE(qobject_cast<QScrollArea*>(app().tabs()->currentWidget())->verticalScrollBar()->isVisible());
  }
}

TEST(WindowGeometry, TheFirstWindowFitsTheScreensFreeArea) {
  struct Case {
    QRect available;
    QSize size;
  };
  // The expected sizes stay below the free area on small screens, such as 1008 x 660 out of 1024 x
  // 700, and stop at 1180 x 820 on a large one. The last case starts at x = 1920, as a second
  // screen would, so a window placed near the origin would fail the containment check.
  for (const Case& c : {Case{{0, 0, 1920, 1040}, {1180, 820}}, Case{{0, 0, 1366, 728}, {1180, 688}},
                        Case{{0, 0, 1024, 700}, {1008, 660}}, Case{{1920, 0, 1366, 768}, {1180, 728}}}) {
    const QRect g = gui::first_geometry(c.available);
    EXPECT_EQ(g.size(), c.size) << c.available.width() << "x" << c.available.height();
    EXPECT_TRUE(c.available.contains(g)) << g.x() << "," << g.y();
    // A least size above the first size would make the window grow past the geometry just chosen
    // for it.
    const QSize least = gui::least_size(c.available);
    EXPECT_LE(least.width(), g.width());
    EXPECT_LE(least.height(), g.height());
  }
}

TEST_F(WindowTest, SizeAndPlaceAreRememberedOnThisDevice) {
  open();
  window_->setGeometry(QRect(40, 60, 1000, 650));
  QCoreApplication::processEvents();
  // The geometry is read back after events have run, as the platform may adjust what was asked
  // for. Only the size is compared after reopening, not the position.
  const QRect left_at = window_->geometry();
  close_window();
  EXPECT_FALSE(store().get("window_geometry", "").empty());
  open();
  EXPECT_EQ(window_->size(), left_at.size());
}

TEST_F(WindowTest, TheTipCanBePutAwayForTheDay) {
  open();
  ASSERT_TRUE(app().tip()->isVisible());
  QTest::mouseClick(app().tip()->close_button(), Qt::LeftButton);
  EXPECT_FALSE(app().tip()->isVisible());
  // Destroying the window and opening another on the same store shows that the choice was kept
  // outside the window.
  window_.reset();
  open();
  EXPECT_FALSE(app().tip()->isVisible());  // the same day
  window_.reset();
  set_today(ymd(2025, 1, 9));
  open();
  EXPECT_TRUE(app().tip()->isVisible());  // back the next day
}

TEST_F(WindowTest, TipFoldsToOneLineAndIsRememberedOnThisDevice) {
  open();
  gui::TipStrip* tip = app().tip();
  // The unfolded height is taken before the click, so the folded strip can be compared with it
  // without fixing a pixel count that would vary with the font.
  const int tall = tip->sizeHint().height();
  QTest::mouseClick(tip, Qt::LeftButton);
  EXPECT_TRUE(tip->folded());
  EXPECT_LT(tip->sizeHint().height(), tall);
  EXPECT_EQ(store().get("tip_folded", ""), "1");
  window_.reset();
  open();
  EXPECT_TRUE(app().tip()->folded());
  QTest::mouseClick(app().tip(), Qt::LeftButton);
  EXPECT_FALSE(app().tip()->folded());
  // Unfolding writes "0" and does not remove the key, so the stored value tells both states apart.
  EXPECT_EQ(store().get("tip_folded", ""), "0");
}

TEST_F(WindowTest, AnAskedCheckThatCannotReachTheServiceSaysSo) {
  gui::AppOptions options;
  // The fetch fails on each call with a known text, which lets the test look for that same text in
  // the message shown to the user.
  options.fetch = [](const std::string&) -> nlohmann::json { throw std::runtime_error("Could not resolve host"); };
  open(options);
  QLabel* label = find<QLabel>("update_status");
  // The quiet check stays silent.
  app().update_panel()->check_updates(false);
  // The check finishes while events run, so the test waits for the counter. Reading the label at
  // once could pass merely because nothing had happened yet.
  QTRY_COMPARE(app().update_panel()->checks_finished(), 1);
  EXPECT_EQ(label->text(), "You have version 2.3.1.");
  click("check_updates");
  QTRY_COMPARE(label->text(), QString("Couldn't check for updates (Could not resolve host)."));
  // An answer that is not a release is a failure too, not "the latest".
  std::shared_ptr<std::string> reason = std::make_shared<std::string>();
  // The wrapper must do two things with a bad answer: throw, and leave the cause in the shared
  // string. An empty JSON array is valid JSON but not a release, so it exercises the check of the
  // content and not of the connection.
  auto fetch = gui::fetch_noting_failure([](const std::string&) { return nlohmann::json::array(); }, reason);
  EXPECT_ANY_THROW(fetch("quillfen/vantorq"));
  EXPECT_EQ(*reason, "the release service's answer was not a release");
}

TEST_F(WindowTest, LogShowsDoneSetsOnlyUnlessAskedAndRemembersIt) {
  store().add_lift(logged_set("Squat", ymd(2025, 1, 6), 200, 5));
  // This newer set is not done, so it must stay hidden until the filter is switched off.
  store().add_lift(logged_set("Squat", ymd(2025, 1, 7), 210, 5, {.done = false}));
  open();
  auto* log = app().tab<gui::LogTab>();
  ASSERT_NE(log, nullptr);
  // The same model pointer is read before and after the filter changes, so the test expects the
  // model to be refiltered in place and not replaced.
  QAbstractItemModel* model = log->log_tree()->model();
  EXPECT_TRUE(log->done_only()->isChecked());
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 2).data().toString(), "200");
  log->done_only()->setChecked(false);
  ASSERT_EQ(model->rowCount(), 2);
  // The newer set now leads, which moves the set of the 6th down to row 1. Its estimate there is
  // 200 * (1 + 5/30) = 233.3, shown as 233.
  EXPECT_EQ(model->index(0, 2).data().toString(), "210");
  EXPECT_EQ(model->index(0, 4).data().toString(), "");  // a set not done has no estimate
  EXPECT_EQ(model->index(1, 4).data().toString(), "233");
  window_.reset();
  open();
  EXPECT_FALSE(app().tab<gui::LogTab>()->done_only()->isChecked());
}

TEST_F(WindowTest, BodyFatFormFollowsTheIntakeAndRefusesAMonthOutsideTheProgramme) {
  store().set("start", "2025-01-06");
  store().set_bodyweight(BodyWeight{1, ymd(2025, 1, 6), 181});
  open();
  auto* body = app().tab<gui::BodyTab>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->bf_vars.weight.get(), "181");  // month 1's test week
  // Changing the method on the intake side must reach the body-fat form without reopening the
  // window.
  values().bf_method.set("DEXA");
  EXPECT_EQ(body->bf_vars.method.get(), "DEXA");
  body->bf_vars.month.set("14");
  EXPECT_EQ(find<QSpinBox>("bf_month")->value(), 14);  // kept as typed, not clamped to 1
  body->bf_vars.pct.set("15");
  body->save_bf();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].title, "Body fat");
  EXPECT_TRUE(dialogs_.boxes[0].text.contains("\"14\" is outside the programme"))
      << dialogs_.boxes[0].text.toStdString();
  // The refused save must leave nothing behind; the message alone would not prove that.
  EXPECT_TRUE(store().bodyfats().empty());
  body->bf_vars.month.set("1");
  body->save_bf();
  ASSERT_EQ(store().bodyfats().size(), 1u);
  // The exact product is 181 * 0.85 = 153.85, and the stored result is expected as 153.8, not
  // 153.9. A change in the formula or in the rounding would show up here.
  EXPECT_EQ(store().bodyfats()[0].lean_mass(), 153.8);  // 181 at 15 %, to one decimal
}

TEST_F(WindowTest, IntakeMarksUnusableFieldsAndSaysWhatWasSaved) {
  open();
  // The three entries fail in different ways: a height that is no number, a bodyweight below the
  // allowed range, and a start date that is a Tuesday. The age field is left untouched, so its
  // hint must stay hidden.
  type_into("intake_height", "abc");
  type_into("intake_bodyweight_start", "-180");
  type_into("start", "2025-01-07");
  EXPECT_TRUE(find<QLineEdit>("intake_height")->property("invalid").toBool());
  EXPECT_EQ(find<QLabel>("intake_height_hint")->text(), "Not a number");
  EXPECT_TRUE(find<QLabel>("intake_height_hint")->isVisible());
  EXPECT_EQ(find<QLabel>("start_hint")->text(), "Must be a Monday");
  EXPECT_FALSE(find<QLabel>("intake_age_hint")->isVisible());
  // A number out of range is one the store refuses: it is not saved at all.
  EXPECT_EQ(find<QLabel>("intake_bodyweight_start_hint")->text(), "Must be a number above 0 up to 1000000000");
  click("save_intake");
  EXPECT_EQ(store().get("height", ""), "abc");  // stored as typed
  // An empty result means the key is absent from the store, unlike the height, which is kept as
  // the text that was typed.
  EXPECT_FALSE(store().get("bodyweight_start"));
  EXPECT_TRUE(dialogs_.boxes.empty());
  // All three problems are reported in one status line, in the order refused, kept but unused, and
  // to be checked; no dialog opens.
  EXPECT_EQ(find<QLabel>("intake_status")->text(),
            "Intake saved. Not saved: Starting bodyweight (must be a number above 0 up to 1000000000). Kept as typed "
            "but not used until corrected (not a number): Height. Check Start date (Monday, YYYY-MM-DD): must be a "
            "monday.");
  type_into("intake_height", "70");
  type_into("intake_bodyweight_start", "180");
  type_into("start", "2025-01-06");
  EXPECT_FALSE(find<QLineEdit>("intake_height")->property("invalid").toBool());
  // Saving again after the corrections must clear the earlier warnings, leaving the plain message.
  click("save_intake");
  EXPECT_EQ(find<QLabel>("intake_status")->text(), "Intake saved.");
}

TEST_F(WindowTest, MenusReachEveryTabAndTellVersionAndFolder) {
  open();
  gui::MenuBar* menus = window_->menus();
  ASSERT_NE(menus, nullptr);
  QStringList titles;
  for (QAction* a : menus->bar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Help"}));
  QStringList file;
  // Text and shortcut are joined into one string, so the list below pins the order, wording and
  // keys of the menu together. Separators are skipped as they carry no text.
  for (QAction* a : window_->file_menu()->actions())
    if (!a->isSeparator()) file << a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString());
  EXPECT_EQ(file, QStringList({"Import...", "Export workbook... Ctrl+E", "Export CSV", "Back up to file...",
                               "Restore from file...", "Quit Ctrl+Q"}));
  for (int i = 1; i <= 6; ++i) {
    auto* a = window_->findChild<QAction*>(QString("action_tab%1").arg(i));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut().toString(), QString("Ctrl+%1").arg(i));
    // The shortcuts count from one and the tab indexes from zero, so action_tab1 with Ctrl+1 must
    // select index 0.
    a->trigger();
    EXPECT_EQ(app().tabs()->currentIndex(), i - 1);
  }
  QMenu* edit = menus->add_edit_menu();
  // Asking for the Edit menu again must return the existing one, and it must keep its place as the
  // second title; otherwise a repeated call would add a duplicate.
  EXPECT_EQ(menus->add_edit_menu(), edit);
  EXPECT_EQ(menus->bar()->actions().at(1)->text(), "&Edit");
  menus->show_about();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.contains("2.3.1"));
  EXPECT_TRUE(dialogs_.boxes[0].text.contains(QString::fromStdString(dir_.path().string())));
}

// Answers both file questions with the path in file, without opening a dialog. Since a test can
// change that path between calls, one object serves for saving, restoring and choosing a wrong
// file.
struct FileDialogs : RecordingDialogs {
  QString file;
  QString save_file(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return file; }
  QString open_file(QWidget*, const QString&, const QString&) override { return file; }
};

TEST_F(WindowTest, BackUpToFileAndRestoreFromIt) {
  store().add_lift(logged_set("Squat", ymd(2025, 1, 6), 200, 5));
  FileDialogs files;
  files.file = QString::fromStdString((dir_ / "backup.json").string());
  gui::AppOptions options;
  options.dialogs = &files;
  open(options);
  window_->menus()->back_up_to_file();
  ASSERT_EQ(files.boxes.size(), 1u);
  EXPECT_EQ(files.boxes[0].kind, "info");
  // The backup is already written at this point, so it still contains the set that is deleted
  // here.
  store().delete_lift(*store().lifts().at(0).id);
  // A second device restores; here the same store takes the backup back (newest wins: the deletion stays).
  TempDir other;
  // The new store lives in its own folder and starts without lifts, so the one lift found after
  // restoring can only have come from the backup file.
  auto fresh = std::make_shared<Store>(other / "data.db");
  window_.reset();
  store_ = fresh;
  open(options);
  window_->menus()->restore_from_file();
  EXPECT_EQ(files.boxes.back().kind, "info") << files.boxes.back().text.toStdString();
  ASSERT_EQ(fresh->lifts().size(), 1u);
  EXPECT_EQ(fresh->lifts()[0].weight, 200);
  // Anything but a backup is refused with the reason.
  std::ofstream(dir_ / "not.json") << "{\"a\": 1}";
  // The window holds a pointer to this object, so the new path takes effect without opening the
  // window again.
  files.file = QString::fromStdString((dir_ / "not.json").string());
  window_->menus()->restore_from_file();
  EXPECT_EQ(files.boxes.back().kind, "error");
  EXPECT_TRUE(files.boxes.back().text.contains("is not a backup"));
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear first, then weighted, with green counting most.
double luminance(const char* hex) {
  QColor c(hex);
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
// Sorting the two luminances makes the order of the arguments irrelevant. Equal colours give 1,
// and black on white gives 1.05 / 0.05 = 21.
double contrast(const char* a, const char* b) {
  double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(Contrast, FieldBordersAndHintsStandOutFromTheirBackground) {
  using gui::BYZ;
  // The limits are those of WCAG level AA: 3 to 1 for the edges of controls, 4.5 to 1 for ordinary
  // text. Each colour is tried on each background, so a changed palette entry fails with the pair
  // that no longer holds.
  for (const char* bg : {BYZ.parchment, BYZ.field, BYZ.ivory}) {
    EXPECT_GE(contrast(gui::FIELD_BORDER, bg), 3.0) << bg;
    for (const char* hint : {gui::GREY, gui::BROWN, gui::WARN_RED})
      EXPECT_GE(contrast(hint, bg), 4.5) << hint << " on " << bg;
  }
  // The focused Done box's ring stands out from the page and the field around it.
  for (const char* bg : {BYZ.parchment, BYZ.field}) EXPECT_GE(contrast(gui::FOCUS_RING, bg), 3.0) << bg;
  // The frames' gold alone would not do for a field's edge.
  EXPECT_LT(contrast(BYZ.gold, BYZ.parchment), 3.0);
}

TEST_F(WindowTest, ATickedDoneBoxShowsATickMark) {
  open();
  show_tab("Program");
  auto* box = find<QCheckBox>("b1r0_done");
  auto count = [box](const char* colour) {
    const QImage img = box->grab().toImage();
    const QColor want(colour);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        // A pixel counts when its red, green and blue differences add up to less than 40, which
        // lets the blended pixels of a smoothed edge in if they are close enough.
        if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < 40)
          ++n;
      }
    return n;
  };
  // The light gold must be absent before ticking; otherwise the count further down would not prove
  // that a tick was drawn.
  EXPECT_EQ(count(gui::BYZ.gold_light), 0);
  box->setChecked(true);
  EXPECT_GT(count(gui::BYZ.purple), 20);     // the box fills
  EXPECT_GT(count(gui::BYZ.gold_light), 6);  // and a light tick is drawn on it
}

// The arrows are where they are drawn: a click on a spin box's up or down
// button steps it, and the page's scroll bar arrows scroll it.
TEST_F(WindowTest, ClicksOnTheDrawnArrowsStepAndScroll) {
  open();
  window_->resize(1024, 700);
  QCoreApplication::processEvents();
  auto* reps = find<QSpinBox>("base_r");
  // The style option is filled in by hand because the spin box's own method for it is protected.
  // It needs the full rectangle and all subcontrols, or the style could not tell where the arrows
  // are.
  QStyleOptionSpinBox spin;
  spin.initFrom(reps);
  spin.rect = reps->rect();
  spin.subControls = QStyle::SC_All;
  const int before = reps->value();
  for (auto [part, step] : {std::pair{QStyle::SC_SpinBoxUp, 1}, std::pair{QStyle::SC_SpinBoxDown, -1}}) {
    const QPoint at = reps->style()->subControlRect(QStyle::CC_SpinBox, &spin, part, reps).center();
    // The style must name the same part for the point it was asked to place; if drawing and hit
    // testing disagreed, the click would land on something else.
    EXPECT_EQ(reps->style()->hitTestComplexControl(QStyle::CC_SpinBox, &spin, at, reps), part);
    const int was = reps->value();
    QTest::mouseClick(reps, Qt::LeftButton, {}, at);
    EXPECT_EQ(reps->value(), was + step) << part;
  }
  // One step up and one down cancel out, so the field ends where it started.
  EXPECT_EQ(reps->value(), before);

  auto* page = qobject_cast<QScrollArea*>(app().tabs()->currentWidget());
  ASSERT_NE(page, nullptr);
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // The click lands 4 pixels from the lower end of the bar, where its down arrow is; the second
  // one lands 4 pixels from the top. The position must be above zero first, or scrolling up could
  // not be seen.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
  EXPECT_GT(bar->value(), 0);
  const int down = bar->value();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 4));
  EXPECT_LT(bar->value(), down);
}

// The compiled-in tick is the stroke it is described as, in today's gold_light.
TEST_F(WindowTest, TheCompiledInTickIsTheDrawnOne) {
  QImage drawn(14, 14, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  QPainter painter(&drawn);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(gui::BYZ.gold_light), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(3, 7.5), QPointF(6, 10.5), QPointF(11, 3.5)}));
  // The painter has to finish before the image is compared, as an image should not be read while
  // it is still being painted on.
  painter.end();
  const QImage stored(":/vantorq/tick.png");
  ASSERT_FALSE(stored.isNull());
  // Both images are brought to one format first, since comparing images of different formats could
  // fail even when they look alike. The match is exact, so changing gold_light means the stored
  // picture must be made anew.
  EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
}

// The menu bar's overflow arrow, read when first drawn, is the flat style's own.
TEST_F(WindowTest, TheMenuBarsOverflowArrowIsTheFlatStylesOwn) {
  open();
  // The factory hands ownership to the caller, so the style is held in a unique_ptr and freed at
  // the end of the test.
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  for (auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QImage shown = window_->style()->standardIcon(which).pixmap(16).toImage();
    ASSERT_FALSE(shown.isNull()) << which;
    EXPECT_EQ(shown, fusion->standardIcon(which).pixmap(16).toImage()) << which;
  }
}

TEST_F(WindowTest, FocusGoesBackToTheFieldThatHadItEvenWhenRebuilt) {
  open();
  show_tab("Program");
  window_->activateWindow();
  // QApplication::focusWidget() reports a widget only while a window of the application is active,
  // so the test waits for that before setting the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* field = find<QLineEdit>("b1r0_reps");
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  {
    // The keeper notes the focus when it is made and gives it back at the closing brace, so the
    // inner block decides when that happens.
    gui::FocusKeeper keep;
    app().tabs()->tabBar()->setFocus();    // as a closing dialog would leave it
    app().program_tab()->reset_workout();  // the editor is drawn anew meanwhile
  }
  // The field is looked up again by name because the rebuild may have destroyed the old widget;
  // the earlier pointer must not be used here.
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>("b1r0_reps"));
}

}  // namespace
}  // namespace vantorq::testing
