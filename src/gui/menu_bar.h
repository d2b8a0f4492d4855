#pragma once
// The window's menu bar: File (import, exports, backup, quit), View and Help.
//
// Features built elsewhere add their own items to these menus:
//   - File: items go before backup_action()
//     (file_menu()->insertAction(menus.backup_action(), action)).
//   - Edit (Undo, Redo): add_edit_menu() makes it, placed after File.

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QTabWidget;

namespace vantorq::gui {

class App;

class MenuBar : public QObject {
 public:
  // Fills `bar` with the menus acting on `app`.
  MenuBar(QMenuBar* bar, App* app);

  QMenuBar* bar() const { return bar_; }
  QMenu* file_menu() const { return file_; }
  QMenu* view_menu() const { return view_; }
  QMenu* help_menu() const { return help_; }
  // "Back up to file..."; items that belong before it are inserted there.
  QAction* backup_action() const { return backup_; }
  // The Edit menu, made once, between File and View.
  QMenu* add_edit_menu();

  // The actions, for their owners and tests.
  void back_up_to_file();
  void restore_from_file();
  void show_shortcuts();
  void show_about();

 private:
  QMenuBar* bar_;
  App* app_;
  QMenu* file_ = nullptr;
  QMenu* edit_ = nullptr;
  QMenu* view_ = nullptr;
  QMenu* help_ = nullptr;
  QAction* backup_ = nullptr;
};

}  // namespace vantorq::gui
