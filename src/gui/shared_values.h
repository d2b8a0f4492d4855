#pragma once
// Values the window's tabs share, and the conventions every tab follows.
//
// Header-only on purpose: the tab libraries (vantorq_gui, vantorq_gui_views)
// and their tests use it without linking each other.
//
// Tab convention
// --------------
//   class XxxTab : public QWidget {
//    public:
//     XxxTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
//     void refresh(const std::vector<LogEntry>& entries);  // all logged sets, store order
//   };
// The App builds the tabs in order, keeps the same SharedValues for all of
// them, and on every refresh reads the logged sets once and calls each tab's
// refresh(entries) (a tab that reads its own records may ignore `entries`).
// A tab that changed something asks for a window-wide refresh with
// `values.refresh(false)`; it never refreshes itself only.
// Message boxes, the save dialog and the browser go through `values.dialogs()`
// so tests can replace them. Tables are built with make_tree() (or, for a
// view over a model of its own, table_frame()); a row that stands for a logged
// set carries the identifier "lift-{id}" in its first column's Qt::UserRole
// data, which `values.delete_from(tree)` and selected_ids() understand.
// Widgets bound to a TextVar use bind(); writing the var updates the widget.

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>
#include <QFileDialog>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorq/program.h"
#include "vantorq/util.h"

namespace vantorq {
class Store;
struct LogEntry;
}  // namespace vantorq

namespace vantorq::gui {

class UndoStack;

// ---------------------------------------------------------------------------
// Palette and fixed colours.

struct Palette {
  const char* purple = "#4A1942";
  const char* purple_dark = "#2E0C28";
  const char* gold = "#C9A227";
  const char* gold_light = "#F2D675";
  const char* crimson = "#8B1A1A";
  const char* ivory = "#F6EFDE";
  const char* parchment = "#EDE3CF";
  const char* ink = "#2B1B24";
  const char* field = "#FFF8E1";
};
inline constexpr Palette BYZ{};

// Series colours of the charts, indexed from 0.
inline constexpr std::array<const char*, 6> COLORS = {"#4A1942", "#8B1A1A", "#B8860B",
                                                      "#1F6F5C", "#7B4FA0", "#5A5A5A"};
inline constexpr const char* GREY = "#666";          // hints, status texts, set targets
inline constexpr const char* BROWN = "#6b5a45";      // explanatory notes
inline constexpr const char* WARN_RED = "#B00020";   // body-fat-due warning
inline constexpr const char* PLYO_GREEN = "#1F6F5C";  // names of plyometric exercises
// Borders of entry fields, drop-downs and spin boxes: a darker gold than the
// frames', so a field stands out from the parchment (at least 3:1).
inline constexpr const char* FIELD_BORDER = "#8B6B0B";

// Rounding increment used when the typed one is missing or unusable.
inline double default_increment(const QString& unit) { return unit == "kg" ? 2.5 : 5.0; }

// The five free-text intake fields, in order.
struct IntakeField {
  const char* key;
  const char* label;
};
inline constexpr std::array<IntakeField, 5> INTAKE = {{
    {"name", "Name (optional)"},
    {"height", "Height"},
    {"bodyweight_start", "Starting bodyweight"},
    {"bodyfat_start", "Starting body fat % (optional)"},
    {"age", "Age (optional)"},
}};

// ---------------------------------------------------------------------------
// Reading what the lifter typed. Never throws.

// A number above 0 (blanks around ignored), else nullopt.
inline std::optional<double> num(const QString& text) { return parse_num(text.toStdString()); }
// A YYYY-MM-DD calendar date (blanks around ignored), else nullopt.
inline std::optional<Date> date(const QString& text) { return parse_date(text.toStdString()); }

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// ---------------------------------------------------------------------------
// Observable text value. Every write notifies the observers, even a write of
// the same value.

class TextVar {
 public:
  using Observer = std::function<void(const QString&)>;

  TextVar() = default;
  explicit TextVar(QString value) { s_->value = std::move(value); }
  TextVar(const TextVar&) = delete;
  TextVar& operator=(const TextVar&) = delete;

  const QString& get() const { return s_->value; }
  std::string str() const { return s_->value.toStdString(); }

  void set(const QString& value) {
    s_->value = value;
    // Observers may add or remove observers (or drop the var): walk a copy.
    std::shared_ptr<State> keep = s_;
    std::vector<int> ids;
    ids.reserve(keep->observers.size());
    for (const auto& [id, fn] : keep->observers) ids.push_back(id);
    for (int id : ids) {
      auto it = keep->observers.find(id);
      if (it != keep->observers.end()) {
        Observer fn = it->second;  // copy: the observer may remove itself
        fn(keep->value);
      }
    }
  }

  // Returns an id for unobserve().
  int observe(Observer fn) {
    int id = s_->next_id++;
    s_->observers.emplace(id, std::move(fn));
    return id;
  }
  void unobserve(int id) { s_->observers.erase(id); }

  // Observes for as long as `owner` lives; safe whichever of the two goes first.
  void observe_while(QObject* owner, Observer fn) {
    int id = observe(std::move(fn));
    std::weak_ptr<State> weak = s_;
    QObject::connect(owner, &QObject::destroyed, [weak, id] {
      if (auto state = weak.lock()) state->observers.erase(id);
    });
  }

 private:
  struct State {
    QString value;
    std::map<int, Observer> observers;
    int next_id = 1;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

// Two-way bindings; each ends when the widget or the var goes.
inline void bind(QLineEdit* edit, TextVar& var) {
  edit->setText(var.get());
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&var](const QString& t) { var.set(t); });
  var.observe_while(edit, [edit](const QString& v) {
    if (edit->text() != v) edit->setText(v);
  });
}

// Read-only drop-down: a choice writes the var even when the same item is
// chosen again. Editable drop-down: typing writes the var.
inline void bind(QComboBox* combo, TextVar& var) {
  combo->setCurrentText(var.get());
  if (combo->isEditable()) {
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [&var](const QString& t) {
      if (t != var.get()) var.set(t);
    });
  }
  QObject::connect(combo, &QComboBox::activated, combo,
                   [combo, &var](int index) { var.set(combo->itemText(index)); });
  var.observe_while(combo, [combo](const QString& v) {
    if (combo->currentText() != v) {
      int i = combo->findText(v);
      if (i >= 0) combo->setCurrentIndex(i);
      else if (combo->isEditable()) combo->setEditText(v);
    }
  });
}

inline void bind(QSpinBox* spin, TextVar& var) {
  if (auto v = parse_int(var.str())) spin->setValue(static_cast<int>(*v));
  QObject::connect(spin, &QSpinBox::textChanged, spin, [&var](const QString& t) {
    if (t != var.get()) var.set(t);
  });
  var.observe_while(spin, [spin](const QString& v) {
    if (spin->text() != v) {
      if (auto n = parse_int(v.toStdString())) spin->setValue(static_cast<int>(*n));
    }
  });
}

// ---------------------------------------------------------------------------
// Message boxes, file dialogs and the browser. Tests install their own.

// Keeps the keyboard focus where it was across a dialog: back to the same
// widget, or, when a refresh has rebuilt it meanwhile, to the widget of the
// same name in the same window.
class FocusKeeper {
 public:
  FocusKeeper() : had_(QApplication::focusWidget()) {
    if (had_) {
      name_ = had_->objectName();
      window_ = had_->window();
    }
  }
  ~FocusKeeper() { restore(); }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;
  void restore() {
    QWidget* target = had_.data();
    if (!target && window_ && !name_.isEmpty()) target = window_->findChild<QWidget*>(name_);
    if (target && target->isVisible() && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
  }

 private:
  QPointer<QWidget> had_;
  QPointer<QWidget> window_;
  QString name_;
};

// The folder a file dialog opens in: the one used last in this run, else the
// lifter's Documents folder, else the home folder.
inline QString& last_folder() {
  static QString folder;
  return folder;
}
inline QString dialog_folder() {
  if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) return last_folder();
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
  return QDir::homePath();
}
inline void remember_folder(const QString& file) {
  if (!file.isEmpty()) last_folder() = QFileInfo(file).absolutePath();
}

// File and folder icons from the window's style, so the dialogs show working
// icons without an icon theme installed.
class StyleIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override {
    QStyle* s = QApplication::style();
    switch (type) {
      case Computer: return s->standardIcon(QStyle::SP_ComputerIcon);
      case Desktop: return s->standardIcon(QStyle::SP_DesktopIcon);
      case Trashcan: return s->standardIcon(QStyle::SP_TrashIcon);
      case Network: return s->standardIcon(QStyle::SP_DriveNetIcon);
      case Drive: return s->standardIcon(QStyle::SP_DriveHDIcon);
      case Folder: return s->standardIcon(QStyle::SP_DirIcon);
      case File: return s->standardIcon(QStyle::SP_FileIcon);
    }
    return s->standardIcon(QStyle::SP_FileIcon);
  }
  QIcon icon(const QFileInfo& info) const override {
    QStyle* s = QApplication::style();
    if (info.isRoot()) return s->standardIcon(QStyle::SP_DriveHDIcon);
    if (info.isDir()) return s->standardIcon(info.isSymLink() ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
    return s->standardIcon(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
  }
};

// A file dialog in the folder of dialog_folder(), with the style's icons.
inline QString run_file_dialog(QWidget* parent, const QString& caption, const QString& proposed_name,
                               const QString& filter, const QString& default_suffix, bool save) {
  FocusKeeper keep;
  static StyleIconProvider icons;
  QFileDialog dialog(parent, caption, dialog_folder(), filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&icons);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!default_suffix.isEmpty()) dialog.setDefaultSuffix(default_suffix);
  if (!proposed_name.isEmpty()) dialog.selectFile(proposed_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString file = dialog.selectedFiles().front();
  remember_folder(file);
  return file;
}

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void error(QWidget* parent, const QString& title, const QString& text) {
    FocusKeeper keep;
    QMessageBox::critical(parent, title, text);
  }
  virtual void warning(QWidget* parent, const QString& title, const QString& text) {
    FocusKeeper keep;
    QMessageBox::warning(parent, title, text);
  }
  virtual void info(QWidget* parent, const QString& title, const QString& text) {
    FocusKeeper keep;
    QMessageBox::information(parent, title, text);
  }
  // A yes/no question; true for yes.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
  }
  // Empty when cancelled. `filter` like "Excel workbook (*.xlsx)".
  virtual QString save_file(QWidget* parent, const QString& caption, const QString& proposed_name,
                            const QString& filter, const QString& default_suffix) {
    return run_file_dialog(parent, caption, proposed_name, filter, default_suffix, true);
  }
  // An existing file to read; empty when cancelled.
  virtual QString open_file(QWidget* parent, const QString& caption, const QString& filter) {
    return run_file_dialog(parent, caption, {}, filter, {}, false);
  }
  // Opens only http:// and https:// addresses; anything else is ignored.
  virtual void open_url(const QString& url) {
    QUrl u(url);
    if (u.scheme() == "http" || u.scheme() == "https") QDesktopServices::openUrl(u);
  }
};

// ---------------------------------------------------------------------------
// The shared values. Owned by the App; tests may build one on their own
// (the window hooks then default to doing nothing).

struct SharedValues {
  TextVar units{"lb"};
  TextVar increment{"5"};  // as typed
  TextVar start;           // as typed
  TextVar name, height, bodyweight_start, bodyfat_start, age;  // the INTAKE fields
  TextVar bf_method;
  TextVar sex;
  TextVar week;  // label of the week shown on the Program tab

  // Labels of weeks 0..52; a label's position is its week number.
  QStringList week_labels;

  // Window hooks, set by the App.
  std::function<void(bool rebuild)> refresh = [](bool) {};
  std::function<void()> save_settings = [] {};
  // Reads the settings back into the values above (after an undo wrote them).
  std::function<void()> reload_settings = [] {};
  // Deletes the logged sets selected in a table (rows with "lift-{id}"), then refreshes.
  std::function<void(QTreeWidget*)> delete_from = [](QTreeWidget*) {};
  // The window's undo history (none when a test builds a tab on its own) and
  // the transient bar that offers "Undo" after a deletion.
  UndoStack* undo = nullptr;
  std::function<void(const QString& text)> show_undo = [](const QString&) {};
  QWidget* window = nullptr;  // parent of message boxes and dialogs
  Dialogs* dialogs_override = nullptr;

  Dialogs& dialogs() {
    static Dialogs standard;
    return dialogs_override ? *dialogs_override : standard;
  }

  TextVar& intake(std::string_view key) {
    if (key == "name") return name;
    if (key == "height") return height;
    if (key == "bodyweight_start") return bodyweight_start;
    if (key == "bodyfat_start") return bodyfat_start;
    return age;
  }

  // Derived values, computed afresh at every use.
  QString unit() const { return units.get(); }
  QString height_unit() const { return units.get() == "kg" ? "cm" : "in"; }
  double increment_value() const {
    if (auto v = num(increment.get())) return *v;
    return default_increment(units.get());
  }
  // The start field as a date, else the first Monday strictly after today.
  Date start_date() const {
    if (auto d = date(start.get())) return *d;
    return next_monday();
  }
  // Week number of the `week` label (0 when it isn't one of the labels).
  int week_no() const {
    int i = static_cast<int>(week_labels.indexOf(week.get()));
    return i < 0 ? 0 : i;
  }
  std::optional<double> height_value() const { return num(height.get()); }
};

// ---------------------------------------------------------------------------
// Tables: a frame holding a header-only table view with its vertical scroll
// bar at the right. Columns wider than 150 pixels stretch with the view.

struct Column {
  QString id;
  QString heading;
  int width;
};

struct Tree {
  QWidget* frame;
  QTreeWidget* view;
};

// Puts a header-only view (its model, if any, already set) into a frame of its
// own: columns at their widths, left-aligned headings, selection of several
// rows, and room for every column and the requested rows.
inline QWidget* table_frame(QWidget* parent, QTreeView* view, const std::vector<Column>& columns,
                            int visible_rows = 12) {
  auto* frame = new QWidget(parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  view->setParent(frame);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* header = view->header();
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    view->setColumnWidth(i, columns[i].width);
    header->setSectionResizeMode(
        i, columns[i].width > 150 ? QHeaderView::Stretch : QHeaderView::Interactive);
  }
  // Room for every column at its width and the requested rows, so the view
  // needs no horizontal scrolling at its natural size.
  constexpr int row_height = 22;
  constexpr int header_height = 28;
  constexpr int scroll_bar = 16;
  int total_width = 0;
  for (const auto& c : columns) total_width += c.width;
  view->setMinimumWidth(total_width + scroll_bar + 4);
  view->setMinimumHeight(row_height * visible_rows + header_height + 4);
  layout->addWidget(view);
  return frame;
}

inline Tree make_tree(QWidget* parent, const std::vector<Column>& columns, int visible_rows = 12) {
  auto* view = new QTreeWidget(parent);
  view->setColumnCount(static_cast<int>(columns.size()));
  QStringList headings;
  for (const auto& c : columns) headings << c.heading;
  view->setHeaderLabels(headings);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i)
    view->headerItem()->setData(i, Qt::UserRole, columns[i].id);
  QWidget* frame = table_frame(parent, view, columns, visible_rows);
  return {frame, view};
}

// Identifier of a table row ("lift-12"), or empty.
inline QString row_id(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// Identifiers of the selected rows of any table, top to bottom, each row once.
inline QStringList selected_ids(const QAbstractItemView* view) {
  QStringList ids;
  if (!view || !view->selectionModel()) return ids;
  std::vector<QModelIndex> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
    rows.push_back(index.siblingAtColumn(0));
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const QModelIndex& row : rows) {
    QString id = row.data(Qt::UserRole).toString();
    if (!id.isEmpty()) ids << id;
  }
  return ids;
}

}  // namespace vantorq::gui
