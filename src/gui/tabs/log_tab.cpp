/*
 * Shows logged sets in a sortable, filterable table and lets the user add or delete them. The tab
 * keeps a copy of the entries last handed to refresh() and passes it, with the filter text and the
 * check box, to the model, which builds its rows, orders them and puts a heading on the first row
 * of each date. Adding and deleting go through undoable changes to the store. The model finds a
 * set again by its store id, because row numbers change with every sort, filter or refresh.
 */
#include "gui/tabs/log_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/dialogs/import_dialog.h"
#include "gui/editor/enter_key.h"
#include "gui/editor/plate_text.h"
#include "gui/tabs/prs_tab.h"
#include "gui/tabs/session_headings.h"
#include "gui/undo/change_undo.h"
#include "gui/undo/deletions.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/reflow.h"
#include "gui/widgets/tables.h"
#include "vantorq/clock.h"
#include "vantorq/exercises.h"
#include "vantorq/gym_settings.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// The stored day counts from 0 and is shown from 1: kind "training", week 3, day 1, set 4 gives
// "training wk3 d2 s4". Without a week, the kind stands alone and day and set number are ignored.
std::string type_text(const std::string& kind, std::optional<int> week, std::optional<int> day,
                      std::optional<int> set_no) {
  std::string type = kind;
  if (week)
    type += " wk" + std::to_string(*week) + " d" + std::to_string(day.value_or(0) + 1) + " s" +
            std::to_string(set_no.value_or(0));
  return type;
}

// "Wednesday 5 March 2025 · week 3, day 2 · 4 sets: Squat, Bench Press": the
// day, the planned session if any set was planned, and the exercises in the
// order they were logged (rows are given newest first).
template <typename Rows>
QString session_heading(const Rows& rows, std::size_t from, std::size_t to) {
  // The range must hold at least one row, since the date is read from its first row without a
  // check.
  const Date& d = rows[from].date;
  QString text = QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                       static_cast<int>(static_cast<unsigned>(d.day())))
                     .toString("dddd d MMMM yyyy");
  // The first row with a week speaks for the whole date; later planned rows are not looked at.
  for (std::size_t i = from; i < to; ++i)
    if (rows[i].week) {
      text += QString::fromUtf8("  \u00b7  week %1, day %2").arg(*rows[i].week).arg(rows[i].day.value_or(0) + 1);
      break;
    }
  QStringList names;
  // Walks from the oldest row to the newest, so names come out in logging order and a repeated
  // exercise keeps its first place. The test compares before it decrements, which lets the
  // unsigned index stop at from, even when that is 0.
  for (std::size_t i = to; i-- > from;)
    if (!names.contains(qs(rows[i].exercise))) names << qs(rows[i].exercise);
  // At most four names are spelled out: six exercises give four names and "and 2 more".
  const qsizetype shown = std::min<qsizetype>(names.size(), 4);
  QString list = QStringList(names.mid(0, shown)).join(", ");
  if (names.size() > shown) list += QString(" and %1 more").arg(names.size() - shown);
  const std::size_t sets = to - from;
  text += QString::fromUtf8("  \u00b7  %1 %2: %3").arg(sets).arg(sets == 1 ? "set" : "sets").arg(list);
  return text;
}

// A column's position here is the number used in the switches of order_rows() and data(), and in
// the checks for columns 0 and 7. Moving or inserting a column means changing those too.
const std::vector<Column>& log_columns() {
  static const std::vector<Column> columns{
      {"date", "Date", 100},    {"ex", "Exercise", 220},
      {"w", "Weight", 80},      {"r", "Reps", 60},
      {"e1rm", "Est. 1RM", 80}, {"type", "Type", 130},  // wide enough for "training wk52 d3 s12"
      {"done", "Done", 60},     {"plates", "Plates per side", 150}};
  return columns;
}

}  // namespace

std::string log_type(const LogEntry& e) { return type_text(e.kind, e.week, e.day, e.set_no); }

void LogModel::set_entries(const std::vector<LogEntry>& entries, bool done_only, const QString& filter) {
  beginResetModel();
  // Trimmed so that a filter of spaces alone hides nothing.
  const QString wanted = filter.trimmed();
  rows_.clear();
  rows_.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const LogEntry& e = *it;
    if (done_only && !e.done) continue;
    if (!wanted.isEmpty() && !qs(e.exercise).contains(wanted, Qt::CaseInsensitive)) continue;
    Row row;
    row.date = e.date;
    row.exercise = e.exercise;
    row.weight = e.weight;
    row.reps = e.reps;
    // A set not done was not lifted, and a jump, a hold or an unloaded
    // exercise has no one-rep max: they get no estimate.
    if (e.done && e.reps >= 1 && is_loaded_lift(e.exercise, e.weight)) row.e1rm = e.e1rm();
    row.kind = e.kind;
    row.week = e.week;
    row.day = e.day;
    row.set_no = e.set_no;
    row.done = e.done;
    row.id = e.id;
    rows_.push_back(std::move(row));
  }
  // Ordering happens inside the reset, so views read the rows again only once their order and
  // headings are final.
  order_rows();
  endResetModel();
}

// Puts the rows in their default order first, then applies the chosen column with stable sorts, so
// equal keys keep that default order. Headings exist only while the table is sorted by date.
void LogModel::order_rows() {
  // Newest first (date, then the store's order, reversed) is the default
  // order and the tie-break of every other one.
  std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
    // A row without an id counts as id 0, which puts it after the rows of its date that have a
    // positive id.
    return a.date != b.date ? a.date > b.date : a.id.value_or(0) > b.id.value_or(0);
  });
  // A heading belongs to a position, not to a set. Left in place, it would travel with its row
  // into the middle of a date or into a list sorted by another column.
  for (Row& row : rows_) row.heading.clear();
  if (sort_column_ == 0) {
    // Only the dates turn round. Within a date the rows stay newest first, which session_heading()
    // needs to list exercises in logging order.
    if (sort_order_ == Qt::AscendingOrder)
      std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
    // Each pass handles one run of equal dates. For rows dated A, A, B the runs are 0 to 2 and 2
    // to 3, end excluded, so rows 0 and 2 get headings.
    for (std::size_t from = 0; from < rows_.size();) {
      std::size_t to = from + 1;
      while (to < rows_.size() && rows_[to].date == rows_[from].date) ++to;
      rows_[from].heading = session_heading(rows_, from, to);
      from = to;
    }
    return;
  }
  auto key_less = [this](const Row& a, const Row& b) {
    switch (sort_column_) {
      case 1:
        return QString::compare(qs(a.exercise), qs(b.exercise), Qt::CaseInsensitive) < 0;
      case 2:
        return a.weight < b.weight;
      case 3:
        return a.reps < b.reps;
      case 4:
        // A missing estimate counts as -1, so those rows gather below every set that has a
        // positive one.
        return a.e1rm.value_or(-1) < b.e1rm.value_or(-1);
      case 5:
        return type_text(a.kind, a.week, a.day, a.set_no) < type_text(b.kind, b.week, b.day, b.set_no);
      case 6:
        return a.done < b.done;
      // The Plates column lands here and sorts by weight, because its text is worked out on
      // request and not kept in the row.
      default:
        return a.weight < b.weight;
    }
  };
  // Descending order swaps the arguments instead of reversing the ascending result, which would
  // also turn the ties round to oldest first.
  if (sort_order_ == Qt::AscendingOrder) std::stable_sort(rows_.begin(), rows_.end(), key_less);
  else std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) { return key_less(b, a); });
}

// Reorders the rows in place and tells the views through the layout signals, so persistent indexes
// can be carried over. A reset, as in set_entries(), would drop the selection.
void LogModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  emit layoutAboutToBeChanged();
  // The selection and the current row follow the sets they were on.
  const QModelIndexList from = persistentIndexList();
  // Remembers store id and column for each persistent index before the rows move, since the old
  // row numbers mean nothing afterwards.
  std::vector<std::pair<std::optional<long long>, int>> held;
  for (const QModelIndex& i : from)
    held.emplace_back(i.row() >= 0 && i.row() < rowCount() ? rows_[static_cast<std::size_t>(i.row())].id : std::nullopt,
                      i.column());
  sort_column_ = column;
  sort_order_ = order;
  order_rows();
  QModelIndexList to;
  for (const auto& [id, col] : held) {
    // An index whose row had no id can't be traced, so it becomes an invalid index and its
    // selection is lost.
    const int r = id ? row_of(*id) : -1;
    to << (r < 0 ? QModelIndex() : index(r, col));
  }
  // Must come after the rows have moved and before layoutChanged is sent, when views start using
  // the indexes again.
  changePersistentIndexList(from, to);
  emit layoutChanged();
}

// Searches only the rows now in the model, so a set left out by the filter or by "Done sets only"
// gives -1 even though it is in the store.
int LogModel::row_of(long long id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id && *rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

int LogModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children: a valid parent gets 0, which keeps the tree view flat.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(log_columns().size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::UserRole) {
    // A set with id 12 answers "lift-12"; without an id there is no value to act on.
    if (index.column() == 0 && row.id) return QString("lift-%1").arg(*row.id);
    return {};
  }
  if (role == SESSION_HEADING_ROLE) return index.column() == 0 && !row.heading.isEmpty() ? row.heading : QVariant();
  // Handled before the general role check below because this column also has a tooltip. The hint
  // is worked out at each request from the plates and unit last given to set_plates().
  if (index.column() == 7 && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
    const PlateHint hint = plate_hint(row.exercise, row.weight, plates_, unit_);
    return role == Qt::DisplayRole ? hint.cell : hint.tooltip;
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return qs(iso_date(row.date));
    case 1:
      return qs(row.exercise);
    case 2:
      return qs(fmt_num(row.weight));
    case 3:
      return QString::number(row.reps);
    case 4:
      return row.e1rm ? qs(fmt_whole(*row.e1rm)) : QString();
    case 5:
      return qs(type_text(row.kind, row.week, row.day, row.set_no));
    case 6:
      return row.done ? QString::fromUtf8("\u2713") : QString("-");
    default:
      return {};
  }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const auto& columns = log_columns();
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) return {};
  if (role == Qt::DisplayRole) return columns[static_cast<std::size_t>(section)].heading;
  // Gives the column's id, such as "e1rm", to code that needs a name independent of the visible
  // heading.
  if (role == Qt::UserRole) return columns[static_cast<std::size_t>(section)].id;
  return {};
}

LogTab::LogTab(SharedValues& values, Store& store, QWidget* parent) : QWidget(parent), values_(values), store_(store) {
  setObjectName("log_tab");
  // The date and exercise get their starting values before the fields are bound to them below.
  log_vars.date.set(qs(iso_date(vantorq::clock().today())));
  log_vars.ex.set(qs(MAIN().front()));

  auto* layout = tab_column(this, 6);

  // The form and the actions wrap onto a second line on a narrow window.
  auto* bar = new FlowLayout(nullptr, 6, 4);
  auto label = [this](const QString& text) { return new QLabel(text, this); };
  auto* date = new QLineEdit(this);
  date->setObjectName("log_date");
  date->setFixedWidth(width_for_chars(date, 11, 14));
  bind(date, log_vars.date);
  bar->add_group({label("Date"), date});

  auto* ex = new QComboBox(this);
  ex->setObjectName("log_ex");
  ex->setEditable(true);
  ex->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& name : exercise_names()) ex->addItem(qs(name));
  ex->setMinimumContentsLength(20);
  ex->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bind(ex, log_vars.ex);
  bar->add_gap(4);
  bar->add_group({label("Exercise"), ex});

  auto* w = new QLineEdit(this);
  w->setObjectName("log_w");
  w->setFixedWidth(width_for_chars(w, 8, 14));
  bind(w, log_vars.w);
  bar->add_gap(4);
  bar->add_group({label("Weight / height"), w});

  auto* r = new QSpinBox(this);
  r->setObjectName("log_r");
  r->setRange(1, 30);
  r->setFixedWidth(width_for_chars(r, 4, 14) + 16);
  bind(r, log_vars.r);
  // Enter in Weight or Reps logs the set, as "Add set" does.
  new EnterKey(r, [this] { add_log(); });
  connect(w, &QLineEdit::returnPressed, this, [this] { add_log(); });
  bar->add_gap(4);
  bar->add_group({label("Reps"), r});

  auto* add = new QPushButton("Add set", this);
  add->setObjectName("log_add");
  connect(add, &QPushButton::clicked, this, [this] { add_log(); });
  bar->add_gap(4);
  bar->add_group({add});

  filter_ = new QLineEdit(this);
  filter_->setObjectName("log_filter");
  filter_->setPlaceholderText("Type an exercise");
  filter_->setClearButtonEnabled(true);
  filter_->setFixedWidth(width_for_chars(filter_, 16, 14));
  filter_->setToolTip("List only the sets of exercises whose name holds this text");
  connect(filter_, &QLineEdit::textChanged, this, [this] { show_rows(); });
  bar->add_gap(12);
  bar->add_group({label("Show"), filter_});

  done_only_ = new QCheckBox("Done sets only", this);
  done_only_->setObjectName("log_done_only");
  done_only_->setToolTip("List only the sets ticked Done (saved sessions also keep the sets not done)");
  // Anything but a stored "0" means on. The box is set before its signal is connected, so
  // restoring the choice doesn't write it back or ask for rows from a model not yet created.
  done_only_->setChecked(store_.get("log_done_only", "1") != "0");
  connect(done_only_, &QCheckBox::toggled, this, [this](bool on) {
    store_.set("log_done_only", on ? "1" : "0");
    show_rows();
  });
  bar->add_group({done_only_});

  auto* import_button = new QPushButton("Import...", this);
  import_button->setObjectName("log_import");
  connect(import_button, &QPushButton::clicked, this, [this] { import_csv(this, values_, store_); });
  auto* export_button = new QPushButton("Export CSV...", this);
  export_button->setObjectName("log_export_csv");
  export_button->setMenu(export_csv_menu(this, values_, store_, "log_export_csv"));
  bar->add_gap(12);
  bar->add_group({import_button, export_button});

  auto* del = new QPushButton("Delete selected", this);
  del->setObjectName("log_delete");
  connect(del, &QPushButton::clicked, this, [this] { delete_selected(); });
  auto* recent = new QPushButton("Recently deleted", this);
  recent->setObjectName("log_recently_deleted");
  connect(recent, &QPushButton::clicked, this, [this] {
    RecentlyDeletedDialog dialog(values_, store_, values_.window ? values_.window : this);
    dialog.exec();
  });
  bar->add_gap(12);
  bar->add_group({del, recent});
  layout->addLayout(bar);

  model_ = new LogModel(this);
  QWidget* frame = table_frame(this);
  view_ = new QTreeView(frame);
  view_->setObjectName("log_tree");
  view_->setModel(model_);
  place_table(frame, view_, log_columns(), 10);
  // Listed by date, each day's sets sit under a heading band; rows differ in height.
  view_->setUniformRowHeights(false);
  view_->setItemDelegate(new SessionHeadingDelegate(view_));
  fit_headings(view_);
  // A click on a heading sorts by that column; the date, newest first, to begin with.
  view_->header()->setSortIndicator(0, Qt::DescendingOrder);
  // Turning sorting on sorts at once by the header's indicator, which is why the indicator is set
  // just before.
  view_->setSortingEnabled(true);
  layout->addWidget(frame, 1);
  auto* del_key = new QShortcut(QKeySequence::Delete, view_);
  // Limited to the table itself, so Delete pressed in the date or filter field still edits text.
  del_key->setContext(Qt::WidgetShortcut);
  connect(del_key, &QShortcut::activated, this, [this] { delete_selected(); });
}

// Members such as log_vars are destroyed before the QWidget base class deletes its children.
// Leaving the children to the base class would let bound widgets reach for variables already gone.
LogTab::~LogTab() {
  // Bound widgets unregister from the tab's variables when they go, so they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Checks all the fields, stores the set as one undo step, refreshes, then points the table at the
// new row. Any bad field stops it before the store is touched, and the message lists every problem
// together.
void LogTab::add_log() {
  auto weight = num(log_vars.w.get());
  auto reps = num(log_vars.r.get());
  auto date = vantorq::gui::date(log_vars.date.get());
  std::string exercise = trim(log_vars.ex.str());
  // Whole reps, fraction dropped; absurd counts are refused rather than overflowing.
  long long whole_reps = reps && *reps < 1e9 ? static_cast<long long>(std::floor(*reps)) : 0;
  // Typed reps of 5.7 became 5 above, while 0.5 became 0 and is refused here, as is 1e9 or more.
  if (!weight || !date || whole_reps < 1 || exercise.empty()) {
    QStringList wrong;
    const QString typed_date = log_vars.date.get().trimmed();
    if (!date)
      wrong << (typed_date.isEmpty() ? QString("Date is empty.") : QString("%1 is not a date.").arg(typed_date));
    if (exercise.empty()) wrong << "Exercise is empty.";
    if (!weight) wrong << "Weight / height must be a number greater than 0.";
    if (whole_reps < 1) wrong << "Reps must be a whole number of at least 1.";
    values_.dialogs().error(values_.window ? values_.window : this, "Log",
                            "Enter date (YYYY-MM-DD), exercise, weight and reps\n\n" + wrong.join("\n"));
    return;
  }
  // Week, day and set number are not filled in: this set belongs to no planned session.
  LogEntry entry;
  entry.date = *date;
  entry.exercise = exercise;
  entry.weight = *weight;
  // Fits an int, as counts of 1e9 and above were refused.
  entry.reps = static_cast<int>(whole_reps);
  entry.kind = "training";
  entry.done = true;
  LogEntry saved;
  // The record list before the change is empty because the set doesn't exist yet. The last
  // function names it afterwards, once add_lift() has returned an id from which the uid can be
  // looked up. A negative result ends the method with the form untouched.
  if (undoable_change(
          values_, store_, QString("Added set (%1)").arg(qs(exercise)), {}, [&] { saved = store_.add_lift(entry); },
          [&] {
            auto uid = saved.id ? store_.lift_uid(*saved.id) : std::nullopt;
            return uid ? std::vector<RecordRef>{lift_ref(*uid)} : std::vector<RecordRef>{};
          }) < 0)
    return;
  std::vector<std::string> prs = new_prs(store_.lifts(), saved);

  // Only the weight is cleared; date, exercise and reps stay for the next set.
  log_vars.w.set("");
  values_.refresh(false);
  // The new set in view and selected, wherever the order puts it.
  if (saved.id) {
    // Looked up after the refresh, when the model can hold the new set. A filter that hides the
    // set gives -1, and then the view is left as it is.
    const int row = model_->row_of(*saved.id);
    if (row >= 0) {
      view_->setCurrentIndex(model_->index(row, 0));
      view_->scrollTo(model_->index(row, 0));
    }
  }
  if (!prs.empty()) {
    QString text = qs(exercise) + "\n";
    for (const auto& line : prs) text += "\n" + qs(line);
    values_.dialogs().info(values_.window ? values_.window : this, "New PR!", text);
  }
}

void LogTab::delete_selected() {
  // The selection is turned into store uids before anything is deleted, so the deletion doesn't
  // depend on row numbers.
  const std::vector<std::string> uids = lift_uids_of_rows(store_, selected_ids(view_));
  if (uids.empty()) {
    values_.refresh(false);
    return;
  }
  // With the limit at 20, deleting 20 sets happens at once and deleting 21 asks first.
  if (uids.size() > CONFIRM_ABOVE &&
      !values_.dialogs().confirm(values_.window ? values_.window : this, "Delete sets",
                                 QString("Delete %1 sets? Ctrl+Z brings them back.").arg(uids.size())))
    return;
  // Read before the deletion, which changes the rows and with them the current index.
  const int row = view_->currentIndex().isValid() ? view_->currentIndex().row() : 0;
  delete_with_undo(values_, store_, uids, "set");
  // Keep the keyboard in the table, on the row that took the place of the first
  // deleted one, with nothing selected (a second Delete takes nothing by surprise).
  if (model_->rowCount() > 0) {
    // The remembered row is capped at the last one left: with row 9 current and 8 rows remaining,
    // the cursor goes to row 7.
    view_->selectionModel()->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0),
                                             QItemSelectionModel::NoUpdate);
    view_->setFocus();
  }
}

void LogTab::refresh(const std::vector<LogEntry>& entries) {
  // Comes before show_rows(), because set_plates() sends no signal: the model reset that follows
  // is what makes the view ask for the Plates cells again.
  model_->set_plates(gym_settings(store_, values_.unit().toStdString()).plates, values_.unit());
  // Kept so that the filter and the check box can rebuild the rows without reading the store.
  entries_ = entries;
  show_rows();
}

// Starts from the full list each time, so shortening the filter brings back the sets it had
// hidden.
void LogTab::show_rows() { model_->set_entries(entries_, done_only_->isChecked(), filter_->text()); }

}  // namespace vantorq::gui
