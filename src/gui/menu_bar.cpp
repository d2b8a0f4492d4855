/*
 * Fills the window's menu bar and carries out the backup, restore, shortcut and about actions
 * itself, while import, export and tab switching are passed on. The constructor wires each action
 * to a handler that reaches the data through the App, so the App has to outlive the menus. Backup
 * writes the store's dump as JSON text, and restore merges such a file back into the store and
 * then refreshes the window. Results and failures are shown through the shared dialogs.
 */
#include "gui/menu_bar.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include "gui/app.h"
#include "gui/dialogs/import_dialog.h"
#include "gui/dialogs/shortcut_sheet.h"
#include "gui/tabs/view_tabs.h"
#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

// The bar is the QObject parent, so this object and the connections made on it go when the bar
// goes. The tabs must already be in place, because the View menu is built from them once, here.
MenuBar::MenuBar(QMenuBar* bar, App* app) : QObject(bar), bar_(bar), app_(app) {
  bar_->setObjectName("menu_bar");
  SharedValues& values = app_->values();

  file_ = bar_->addMenu("&File");
  file_->setObjectName("file_menu");
  QAction* import = file_->addAction("Import...");
  import->setObjectName("action_import");
  connect(import, &QAction::triggered, this, [this, &values] { import_csv(values.window, values, app_->store()); });
  QAction* exp = file_->addAction("Export workbook...");
  exp->setObjectName("action_export");
  exp->setShortcut(QKeySequence("Ctrl+E"));
  connect(exp, &QAction::triggered, this, [this, &values] { run_export(values.window, values, app_->store()); });
  file_->addMenu(export_csv_menu(bar_, values, app_->store(), "action_export_csv"));
  file_->addSeparator();
  backup_ = file_->addAction("Back up to file...");
  backup_->setObjectName("action_backup");
  connect(backup_, &QAction::triggered, this, [this] { back_up_to_file(); });
  QAction* restore = file_->addAction("Restore from file...");
  restore->setObjectName("action_restore");
  connect(restore, &QAction::triggered, this, [this] { restore_from_file(); });
  file_->addSeparator();
  QAction* quit = file_->addAction("Quit");
  quit->setObjectName("action_quit");
  quit->setShortcut(QKeySequence("Ctrl+Q"));
  // Quitting closes the window rather than ending the application directly, so the window's own
  // close handling runs.
  connect(quit, &QAction::triggered, this, [&values] {
    if (values.window) values.window->close();
  });

  view_ = bar_->addMenu("&View");
  view_->setObjectName("view_menu");
  QTabWidget* tabs = app_->tabs();
  // Tab 0 becomes "action_tab1" with Ctrl+1, tab 1 gets Ctrl+2, and so on. The index is captured
  // by value, so tabs moved or inserted later would no longer match their items.
  for (int i = 0; i < tabs->count(); ++i) {
    QAction* a = view_->addAction(tabs->tabText(i));
    a->setObjectName(QString("action_tab%1").arg(i + 1));
    a->setShortcut(QKeySequence(QString("Ctrl+%1").arg(i + 1)));
    connect(a, &QAction::triggered, tabs, [tabs, i] { tabs->setCurrentIndex(i); });
  }

  help_ = bar_->addMenu("&Help");
  help_->setObjectName("help_menu");
  QAction* keys = help_->addAction("Keyboard shortcuts");
  keys->setObjectName("action_shortcuts");
  keys->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Slash)});
  connect(keys, &QAction::triggered, this, [this] { show_shortcuts(); });
  QAction* about = help_->addAction(QString("About %1").arg(qs(app_name())));
  about->setObjectName("action_about");
  connect(about, &QAction::triggered, this, [this] { show_about(); });
}

QMenu* MenuBar::add_edit_menu() {
  // Later calls return the same menu, so several features can add items to it. Inserting before
  // the View action gives the order File, Edit, View.
  if (!edit_) {
    edit_ = new QMenu("&Edit", bar_);
    edit_->setObjectName("edit_menu");
    bar_->insertMenu(view_->menuAction(), edit_);
  }
  return edit_;
}

void MenuBar::back_up_to_file() {
  SharedValues& values = app_->values();
  // Settings are saved first so that the dump taken below includes their current values.
  values.save_settings();
  const QString proposed =
      qs(app_name()).replace(' ', '-') + "-backup-" + qs(iso_date(vantorq::clock().today())) + ".json";
  QString file = values.dialogs().save_file(values.window, "Back up to file", proposed, "Backup (*.json)", "json");
  if (file.isEmpty()) return;
  QFile out(file);
  // The text is built before the file is opened: opening truncates, so a dump that throws leaves
  // an existing backup untouched.
  const std::string text = app_->store().dump() + "\n";
  // QFile buffers its writes, so a full disk may show only at flush; success therefore needs the
  // open, the full byte count and the flush.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.flush()) {
    values.dialogs().error(values.window, "Back up", QString("Couldn't write %1: %2").arg(file, out.errorString()));
    return;
  }
  out.close();
  values.dialogs().info(values.window, "Back up", "Your data is backed up to:\n" + file);
}

void MenuBar::restore_from_file() {
  SharedValues& values = app_->values();
  QString file = values.dialogs().open_file(values.window, "Restore from file", "Backup (*.json);;All files (*)");
  if (file.isEmpty()) return;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    values.dialogs().error(values.window, "Restore", QString("Couldn't read %1: %2").arg(file, in.errorString()));
    return;
  }
  const QByteArray bytes = in.readAll();
  // With exceptions turned off, malformed text yields a discarded value instead of a throw. Valid
  // JSON that isn't an array, such as a single object, is refused by the same test, before the
  // store is touched.
  nlohmann::json records = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (records.is_discarded() || !records.is_array()) {
    values.dialogs().error(values.window, "Restore",
                           file + " is not a backup of this program (expected the list of records a backup writes).");
    return;
  }
  int merged = 0;
  QString failure;
  try {
    merged = app_->store().apply(records);
  } catch (const MergeError& e) {
    // A merge that stops midway still reports how many records went in, so merged is declared
    // outside the try and both outcomes can show it.
    merged = e.merged();
    failure = QString::fromUtf8(e.what());
  }
  // Refreshes before either box and after a partial merge too, since the records merged before the
  // stop are already in the store.
  app_->refresh(true);
  if (!failure.isEmpty()) {
    values.dialogs().error(
        values.window, "Restore",
        QString("Restored %1 of %2 records, then stopped: %3").arg(merged).arg(records.size()).arg(failure));
    return;
  }
  // The first number can be lower than the second without any error, for instance 40 of 100 when
  // the other 60 are older than what the device holds.
  values.dialogs().info(
      values.window, "Restore",
      QString("Restored %1 of %2 records (newer changes on this device were kept).").arg(merged).arg(records.size()));
}

void MenuBar::show_shortcuts() {
  SharedValues& values = app_->values();
  values.dialogs().info(values.window, "Keyboard shortcuts", shortcut_sheet());
}

void MenuBar::show_about() {
  SharedValues& values = app_->values();
  const QString folder = QString::fromStdString(app_->store().path().parent_path().string());
  // The three values are filled in by one arg call, so a "%" followed by a digit in the folder
  // name isn't taken for a placeholder.
  values.dialogs().info(values.window, QString("About %1").arg(qs(app_name())),
                        QString("%1 %2 - Strength, Mass & Power\n\nData folder: %3")
                            .arg(qs(app_name()), qs(std::string(VERSION)), folder));
}

}  // namespace vantorq::gui
