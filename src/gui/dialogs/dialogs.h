#pragma once
// Message boxes, file dialogs and the browser, behind one class that tests
// replace (SharedValues::dialogs_override). Every dialog gives the keyboard
// focus back to where it was.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace vantorq::gui {

// Keeps the keyboard focus where it was across a dialog: back to the same
// widget, or, when a refresh has rebuilt it meanwhile, to the widget of the
// same name in the same window.
class FocusKeeper {
 public:
  FocusKeeper();
  ~FocusKeeper() { restore(); }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;
  void restore();

 private:
  QPointer<QWidget> had_;
  QPointer<QWidget> window_;
  QString name_;
};

// The folder a file dialog opens in: the one used last in this run, else the
// lifter's Documents folder, else the home folder.
QString dialog_folder();
// Makes the folder of `file` the one the next file dialog opens in.
void remember_folder(const QString& file);

// A file dialog in the folder of dialog_folder(), with the style's icons (so
// it shows working icons without an icon theme installed).
QString run_file_dialog(QWidget* parent, const QString& caption, const QString& proposed_name, const QString& filter,
                        const QString& default_suffix, bool save);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void error(QWidget* parent, const QString& title, const QString& text);
  virtual void warning(QWidget* parent, const QString& title, const QString& text);
  virtual void info(QWidget* parent, const QString& title, const QString& text);
  // A yes/no question; true for yes.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text);
  // Empty when cancelled. `filter` like "Excel workbook (*.xlsx)".
  virtual QString save_file(QWidget* parent, const QString& caption, const QString& proposed_name,
                            const QString& filter, const QString& default_suffix);
  // An existing file to read; empty when cancelled.
  virtual QString open_file(QWidget* parent, const QString& caption, const QString& filter);
  // Opens only http:// and https:// addresses; anything else is ignored.
  virtual void open_url(const QString& url);
};

}  // namespace vantorq::gui
