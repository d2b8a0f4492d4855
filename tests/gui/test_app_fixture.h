#pragma once
// Shared set-up of the window tests: one QApplication, a fixed clock, a store
// in a temporary folder and dialogs that record instead of blocking.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <type_traits>

#include "gui/app.h"
#include "gui/shared_values.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/storage.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantorq::testing {

inline QApplication& qt_app() {
  // The offscreen platform's own screen is 800 x 600, smaller than the window
  // opens on a desktop: the window tests get a 1920 x 1080 one.
  static const bool screen_set = [] {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return false;
    static TempDir folder;
    const std::string path = (folder / "screen.json").string();
    std::ofstream(path) << R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080, )"
                           R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(path));
    return true;
  }();
  (void)screen_set;
  static int argc = 1;
  static char name[] = "vantorq-gui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct RecordingDialogs : gui::Dialogs {
  struct Box {
    QString kind, title, text;
  };
  std::vector<Box> boxes;
  QStringList urls;
  void error(QWidget*, const QString& title, const QString& text) override { boxes.push_back({"error", title, text}); }
  void warning(QWidget*, const QString& title, const QString& text) override {
    boxes.push_back({"warning", title, text});
  }
  void info(QWidget*, const QString& title, const QString& text) override { boxes.push_back({"info", title, text}); }
  QString save_file(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
  void open_url(const QString& url) override { urls << url; }
  bool answer = true;  // what every question is answered
  bool confirm(QWidget*, const QString& title, const QString& text) override {
    boxes.push_back({"question", title, text});
    return answer;
  }
};

class GuiTest : public ::testing::Test {
 protected:
  GuiTest() : clock_(std::chrono::sys_days(ymd(2025, 1, 8)) + std::chrono::hours(12), ymd(2025, 1, 8)) {
    qt_app();
    set_clock(&clock_);
  }
  ~GuiTest() override {
    window_.reset();
    QCoreApplication::processEvents();
    store_.reset();
    set_clock(nullptr);
  }

  void set_today(const Date& d) {
    clock_.set(std::chrono::sys_days(d) + std::chrono::hours(12));
    clock_.set_today(d);
  }

  Store& store() {
    if (!store_) store_ = std::make_shared<Store>(dir_ / "data.db");
    return *store_;
  }

  gui::MainWindow& open(gui::AppOptions options = {}) {
    store();
    if (!options.dialogs) options.dialogs = &dialogs_;
    window_ = std::make_unique<gui::MainWindow>(store_, std::move(options));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  // Closes the window as the lifter would (the close sequence runs).
  void close_window() {
    window_->close();
    window_.reset();
  }

  gui::App& app() { return *window_->app(); }
  gui::SharedValues& values() { return app().values(); }

  // A widget by name, as the lifter would find it on showing its tab: a tab
  // not built yet is built, and the widget's tab brought up to date.
  template <typename T>
  T* find(const QString& name) {
    T* w = window_->findChild<T*>(name);
    QTabWidget* tabs = app().tabs();
    for (int i = 0; !w && i < tabs->count(); ++i) w = app().page(i)->findChild<T*>(name);
    if constexpr (std::is_base_of_v<QWidget, T>)
      for (int i = 0; w && i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(w)) app().page(i);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QString text_of(const QString& name) { return find<QLineEdit>(name)->text(); }

  // Replaces a field's text by typing, as the lifter would.
  static void type_into(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    else QTest::keyClicks(edit, text);
  }
  void type_into(const QString& name, const QString& text) { type_into(find<QLineEdit>(name), text); }
  void click(const QString& name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
  // A choice in a drop-down, as made with the mouse.
  static void choose(QComboBox* combo, const QString& text) {
    int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
  }
  void show_tab(const QString& title) {
    QTabWidget* tabs = app().tabs();
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == title) tabs->setCurrentIndex(i);
  }
  static QStringList row_texts(QTreeWidget* tree, int row) {
    QStringList cells;
    QTreeWidgetItem* item = tree->topLevelItem(row);
    if (!item) return cells;
    for (int c = 0; c < tree->columnCount(); ++c) cells << item->text(c);
    return cells;
  }

  TempDir dir_;
  FixedClock clock_;
  std::shared_ptr<Store> store_;
  RecordingDialogs dialogs_;
  std::unique_ptr<gui::MainWindow> window_;
};

}  // namespace vantorq::testing
