/*
 * Builds the Start tab's two columns once and afterwards only refills their tables. The entry
 * fields are tied to text values, some shared through values_ and some the tab's own, and the
 * saving and adding methods read those values rather than the widgets. Changes to the store go
 * through the undo helpers. refresh() then receives the log entries and redraws the tables from
 * them and from the shared height. It works on table pointers that the builders set, so it can run
 * only once the constructor is done. The intake hints follow a path of their own: each text change
 * rechecks the marked fields, and saving reuses the same check to word its status line.
 */
#include "gui/tabs/start_tab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "gui/editor/enter_key.h"
#include "gui/tabs/gym_box.h"
#include "gui/tabs/view_tabs.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "gui/undo/change_undo.h"
#include "gui/undo/deletions.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/reflow.h"
#include "gui/widgets/tables.h"
#include "vantorq/exercises.h"
#include "vantorq/prilepin.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

QString whole(double x) { return qs(fmt_whole(x)); }

// Passing the tree to the item's constructor appends the row and gives the tree ownership, so a
// later clear() deletes it. The 22-pixel height is the one ThemeStyle gives to tree items.
QTreeWidgetItem* add_row(QTreeWidget* tree, const QStringList& cells) {
  auto* item = new QTreeWidgetItem(tree, cells);
  item->setSizeHint(0, QSize(0, 22));
  return item;
}

}  // namespace

StartTab::StartTab(SharedValues& values, Store& store, QWidget* parent)
    : QWidget(parent), values_(values), store_(store) {
  setObjectName("start_tab");
  // The starting-max form opens on the first main lift, so MAIN() must not be empty. The value is
  // in place before build_baselines() binds the exercise box to it.
  base_ex.set(qs(MAIN().front()));
  // Two columns; on a narrow window the right one goes under the left.
  auto* outer = new ColumnsLayout(this, 12);
  outer->setContentsMargins(8, 8, 8, 8);

  auto* left = new QWidget(this);
  left->setObjectName("start_column");
  // Kept as a member because add_panel() appends to this layout and panel_parent() finds the
  // column widget through it.
  left_ = new QVBoxLayout(left);
  left_->setContentsMargins(0, 0, 0, 0);
  left_->setSpacing(8);
  // Built inside the column that holds them: moving a built box to another
  // parent would style every widget in it again.
  left_->addWidget(build_intake(left));
  // The stretch of 1 hands the column's spare height to the starting-max box; the intake box above
  // and the gym box below have none.
  left_->addWidget(build_baselines(left), 1);
  left_->addWidget(new GymBox(values_, store_, left));
  outer->addWidget(left);
  outer->addWidget(build_right_column());

  // A new unit brings its own default increment.
  values_.units.observe_while(this, [this](const QString& unit) {
    // Replaces whatever increment was typed before. It is set ahead of the refresh, so that the
    // refresh already sees a unit and an increment that belong together.
    values_.increment.set(qs(fmt_num(default_increment(unit))));
    values_.refresh(false);
  });
}

// Puts label and field pairs two to a row, records each text entry in marks_, and ends with a
// first check of them all. Rows 6 to 8 are taken by the height hint, the buttons and the status
// line, so the pairs have only rows 0 to 5, which is room for 12. Five pairs are named here, which
// leaves seven for INTAKE.
QWidget* StartTab::build_intake(QWidget* parent) {
  auto* box = new QGroupBox("1. Intake", parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);

  auto* units = new QComboBox(box);
  units->setObjectName("units");
  units->addItems({"lb", "kg"});
  units->setFixedWidth(width_for_chars(units, 8));
  bind(units, values_.units);

  // An entry with a hint line under it, shown while the text is unusable.
  auto entry = [this, box](const char* name, int width, TextVar& var) -> QWidget* {
    auto* cell = new QWidget(box);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* e = new QLineEdit(cell);
    e->setObjectName(name);
    e->setFixedWidth(width_for_chars(e, width));
    bind(e, var);
    auto* hint = new QLabel(cell);
    hint->setObjectName(QString(name) + "_hint");
    set_text_look(hint, WARN_RED, 8);
    hint->hide();
    v->addWidget(e);
    v->addWidget(hint);
    // The label is left empty for now, since the pairs that hold the label texts do not exist yet;
    // the loop over marks_ further down fills it in.
    marks_.push_back({e, hint, {}});
    // textChanged, unlike textEdited, is also emitted when code sets the text, so a value written
    // into the field by the program is checked as well.
    connect(e, &QLineEdit::textChanged, this, [this] { mark_fields(); });
    return cell;
  };
  auto* bf = new QComboBox(box);
  bf->setObjectName("bf_method");
  bf->setEditable(true);
  for (auto m : BODYFAT_METHODS) bf->addItem(qs(std::string(m)));
  bf->setFixedWidth(width_for_chars(bf, 20));
  // A combo box selects its first item when items are added to an empty one. Index -1 undoes that,
  // so no method looks chosen before the bound value is applied.
  bf->setCurrentIndex(-1);
  bind(bf, values_.bf_method);
  auto* sex = new QComboBox(box);
  sex->setObjectName("sex");
  sex->setEditable(true);
  sex->addItems({"Male", "Female"});
  sex->setFixedWidth(width_for_chars(sex, 10));
  // Cleared for the same reason: the field is optional and must not reach bind() with Male already
  // selected.
  sex->setCurrentIndex(-1);
  bind(sex, values_.sex);

  // The order here is the order on screen. Braced lists are evaluated from left to right, so the
  // entries also land in marks_ in this order, which is the order in which save_intake() names
  // fields.
  std::vector<std::pair<QString, QWidget*>> pairs = {
      {"Units", units},
      {"Round weights to", entry("increment", 10, values_.increment)},
      {"Start date (Monday, YYYY-MM-DD)", entry("start", 12, values_.start)},
  };
  // field_problem() cuts the intake_ prefix off again to get the setting's key, so the two must
  // agree. The temporary name lives until the end of the whole statement, by which time entry()
  // has made its object names from it.
  for (const auto& f : INTAKE)
    pairs.emplace_back(f.label, entry((std::string("intake_") + f.key).c_str(), 12, values_.intake(f.key)));
  pairs.emplace_back("Body fat method", bf);
  pairs.emplace_back("Sex (optional)", sex);
  // A pair holds the cell around an entry, not the entry itself, so the match goes by ancestry.
  // The two drop-downs and the units box have no mark and match nothing.
  for (auto& m : marks_)
    for (const auto& [text, widget] : pairs)
      if (widget->isAncestorOf(m.field)) m.label = text;
  // Pair i goes to row i / 2, with its label in column 2 * (i % 2) and its field one further
  // right. Pair 5, for example, has its label in row 2, column 2 and its field in column 3.
  for (int i = 0; i < static_cast<int>(pairs.size()); ++i) {
    auto* label = new QLabel(pairs[i].first, box);
    label->setContentsMargins(0, 1, 6, 1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(label, i / 2, 2 * (i % 2), Qt::AlignTop);
    grid->addWidget(pairs[i].second, i / 2, 2 * (i % 2) + 1, Qt::AlignTop);
  }
  grid->setColumnMinimumWidth(2, 0);
  // Column 4 holds no widget; it takes the spare width so that the four real columns stay together
  // on the left.
  grid->setColumnStretch(4, 1);
  grid->setHorizontalSpacing(18);

  height_hint_ = new QLabel(box);
  height_hint_->setObjectName("height_hint");
  set_text_look(height_hint_, GREY);
  grid->addWidget(height_hint_, 6, 0, 1, 4);

  auto* save = new QPushButton("Save intake", box);
  save->setObjectName("save_intake");
  connect(save, &QPushButton::clicked, this, [this] { save_intake(); });
  auto* exp = new QPushButton("Export Excel spreadsheet...", box);
  exp->setObjectName("export");
  connect(exp, &QPushButton::clicked, this, [this] { run_export(values_.window, values_, store_); });
  grid->addWidget(save, 7, 0, Qt::AlignLeft);
  grid->addWidget(exp, 7, 1, 1, 2, Qt::AlignLeft);
  grid->setRowMinimumHeight(7, 34);
  intake_status_ = new QLabel(box);
  intake_status_->setObjectName("intake_status");
  intake_status_->setWordWrap(true);
  set_text_look(intake_status_, BROWN);
  grid->addWidget(intake_status_, 8, 0, 1, 4);
  // Any text that bind() put into a field came before textChanged was connected, so the first
  // check has to be made by hand.
  mark_fields();
  return box;
}

// Stacks the entry row over the table of starting maxes. The Add button, Return in the weight
// field and the key handler on the reps box all end in add_baseline(), so there is one place that
// checks the input.
QWidget* StartTab::build_baselines(QWidget* parent) {
  auto [box, col] = group_column("2. Starting maxes - enter what you know, OR run Week 0 (a test week)", parent, 8, 6);
  auto* bar = new QHBoxLayout();
  bar->setSpacing(2);

  auto* ex = new QComboBox(box);
  ex->setObjectName("base_ex");
  ex->setEditable(true);
  for (const auto& e : CATALOG()) ex->addItem(qs(e.name));
  ex->setFixedWidth(width_for_chars(ex, 20));
  bind(ex, base_ex);
  auto* w = new QLineEdit(box);
  w->setObjectName("base_w");
  w->setFixedWidth(width_for_chars(w, 8));
  bind(w, base_w);
  auto* r = new QSpinBox(box);
  r->setObjectName("base_r");
  r->setRange(1, 20);
  r->setFixedWidth(width_for_chars(r, 4) + 16);
  bind(r, base_r);
  auto* add = new QPushButton("Add", box);
  add->setObjectName("add_baseline");
  make_small(add);
  auto* remove = new QPushButton("Remove", box);
  remove->setObjectName("remove_baseline");
  make_small(remove);
  connect(add, &QPushButton::clicked, this, [this] { add_baseline(); });
  connect(w, &QLineEdit::returnPressed, this, [this] { add_baseline(); });
  new EnterKey(r, [this] { add_baseline(); });
  // base_tree_ is still null at this point. The lambda captures this and reads the pointer only
  // when the button is clicked, by which time it has been set below.
  connect(remove, &QPushButton::clicked, this, [this] { delete_from(base_tree_); });

  bar->addWidget(ex);
  bar->addSpacing(8);
  bar->addWidget(new QLabel("Weight", box));
  bar->addSpacing(2);
  bar->addWidget(w);
  bar->addSpacing(8);
  bar->addWidget(new QLabel("Reps", box));
  bar->addSpacing(2);
  bar->addWidget(r);
  bar->addSpacing(8);
  bar->addWidget(add);
  bar->addSpacing(8);
  bar->addWidget(remove);
  bar->addStretch(1);
  col->addLayout(bar);

  Tree t = make_tree(box, {{"exercise", "Exercise", 220}, {"set", "Set", 120}, {"e1rm", "Est. 1RM", 90}}, 5);
  base_tree_ = t.view;
  base_tree_->setObjectName("base_tree");
  hold_column_widths(base_tree_);  // sized by refresh()
  col->addWidget(t.frame, 1);
  return box;
}

// Of the three tables only Prilepin's chart gets its rows here, as they come from constants. The
// PR board and the jump table stay empty until refresh() fills them. The stretch at the end keeps
// the boxes at the top of the column.
QWidget* StartTab::build_right_column() {
  auto* right = new QWidget(this);
  right->setObjectName("start_column");
  auto* col = new QVBoxLayout(right);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  auto [pr_box, pr_col] = group_column("PR board", right);
  // The count passed at the end is one row for each main lift plus one for the Total row that
  // refresh_board() appends.
  Tree board = make_tree(
      pr_box, {{"lift", "Lift", 125}, {"best", "Best e1RM", 90}, {"1", "1RM", 60}, {"3", "3RM", 60}, {"5", "5RM", 60}},
      static_cast<int>(MAIN().size()) + 1);
  board_ = board.view;
  board_->setObjectName("board");
  hold_column_widths(board_);
  pr_col->addWidget(board.frame);
  col->addWidget(pr_box);

  auto [jump_box, jump_col] = group_column("Plyometric standards (from your height)", right, 6, 4);
  Tree jumps = make_tree(
      jump_box,
      {{"level", "Level", 100}, {"box", "Box jump", 100}, {"broad", "Broad jump", 105}, {"vertical", "Vertical", 100}},
      6);
  jumps_ = jumps.view;
  jumps_->setObjectName("jumps");
  hold_column_widths(jumps_);
  jump_col->addWidget(jumps.frame);
  auto* note = new QLabel(jump_box);
  note->setObjectName("jumps_note");
  // Kept because refresh_jumps() writes the text, which depends on the height unit; the label is
  // empty until then.
  jumps_note_ = note;
  note->setWordWrap(true);
  note->setMaximumWidth(350);
  set_text_look(note, BROWN);
  jump_col->addWidget(note);
  col->addWidget(jump_box);

  auto [pri_box, pri_col] = group_column("Prilepin's chart", right);
  Tree pri = make_tree(
      pri_box, {{"pct", "% of max", 90}, {"reps", "Reps/set", 80}, {"opt", "Optimal", 72}, {"range", "Range", 70}}, 4);
  pri.view->setObjectName("prilepin");
  prilepin_ = pri.view;
  hold_column_widths(prilepin_);
  // Matched to ZONES by index, so the order has to agree, and a fifth zone would read past the end
  // of this array.
  const char* labels[] = {"Under 70%", "70-80%", "80-90%", "90%+"};
  for (std::size_t i = 0; i < ZONES.size(); ++i) {
    const Zone& z = ZONES[i];
    add_row(pri.view,
            {labels[i], QString("%1-%2").arg(z.reps_per_set.first).arg(z.reps_per_set.second),
             QString::number(z.optimal_total), QString("%1-%2").arg(z.total_range.first).arg(z.total_range.second)});
  }
  pri_col->addWidget(pri.frame);
  col->addWidget(pri_box);
  col->addStretch(1);
  return right;
}

// Panels stack in the order they are added, below the gym box, and take no share of the spare
// height.
void StartTab::add_panel(QWidget* panel) { left_->addWidget(panel); }

QWidget* StartTab::panel_parent() const { return left_->parentWidget(); }

void StartTab::set_height_hint(const QString& text) { height_hint_->setText(text); }

// Decides by the field's object name: first the start date by its own two rules, then whatever the
// store would refuse, and last whether a filled-in field is a number. The wording is more than
// display text, because save_intake() sorts the fields by comparing it with "Not a number".
QString StartTab::field_problem(const QLineEdit* field) const {
  const QString name = field->objectName();
  const QString text = field->text().trimmed();
  if (name == "start") {
    auto d = date(text);
    if (!d) return "Use YYYY-MM-DD";
    // Weekdays count from Monday as 0, so a Tuesday gives 1 and gets the hint. This does not block
    // saving: save_intake() stops only when the text is no date at all.
    if (weekday_monday0(*d) != 0) return "Must be a Monday";
    return {};
  }
  // What the store would refuse is not saved at all (the status line says so).
  const std::string key = name.startsWith("intake_") ? name.mid(7).toStdString() : name.toStdString();
  // The prefix intake_ is seven characters long and is dropped to get the key, while increment is
  // a key as it stands. The text is passed as typed, without the trimming used for the checks in
  // this method.
  if (auto why = setting_problem(key, field->text().toStdString())) {
    std::string text_of = *why;
    // rfind() with position 0 tests only the start of the text. The matched words are seven
    // characters long, so "is not a number" becomes "Must be a number". Any other reason just gets
    // a capital first letter; the cast to unsigned char is needed because toupper() is undefined
    // for negative values.
    if (text_of.rfind("is not ", 0) == 0) text_of = "Must be " + text_of.substr(7);
    else text_of[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text_of[0])));
    return qs(text_of);
  }
  // A name may be any text, and an empty field counts as not filled in rather than wrong, so
  // neither is tested for being a number.
  if (name == "intake_name" || text.isEmpty()) return {};
  return num(text) ? QString() : QString("Not a number");
}

void StartTab::mark_fields() {
  for (const auto& m : marks_) {
    const QString problem = field_problem(m.field);
    m.hint->setText(problem);
    m.hint->setVisible(!problem.isEmpty());
    // Works only when the state changes, so typing does not repaint every field. The theme's
    // field_edge() reads this property to draw the red edge, and setting a dynamic property does
    // not repaint the widget by itself, hence the update().
    if (m.field->property("invalid").toBool() != !problem.isEmpty()) {
      m.field->setProperty("invalid", !problem.isEmpty());
      m.field->update();
    }
  }
}

// An unreadable start date ends the save before anything is written, because the week 0 date is
// counted from it. Other unusable fields do not stop the save; they are sorted by kind into the
// status line afterwards.
void StartTab::save_intake() {
  mark_fields();
  if (!date(values_.start.get())) {
    const QString typed = values_.start.get().trimmed();
    values_.dialogs().error(
        values_.window, "Start date",
        "Use the format YYYY-MM-DD\n\n" +
            (typed.isEmpty() ? QString("The start date is empty.") : QString("%1 is not a date.").arg(typed)));
    intake_status_->setText("Nothing saved: the start date is not a date.");
    return;
  }
  // The records this save may touch, handed to the undo step: the week 0 body weight, five
  // settings outside INTAKE, and the INTAKE fields. A setting newly saved from this form has to be
  // listed here too.
  std::vector<RecordRef> refs{bodyweight_ref(0)};
  for (const char* key : {"units", "increment", "start", "bodyfat_method", "sex"}) refs.push_back(setting_ref(key));
  for (const auto& f : INTAKE) refs.push_back(setting_ref(f.key));
  undoable_change(values_, store_, "Saved intake", refs, [&] {
    values_.save_settings();
    // The starting body weight is also logged as week 0, seven days before the start: a start on
    // the 15th gives the 8th. This happens only while there is no week 0 entry, so saving again
    // with another weight leaves the logged one alone.
    if (auto bw = num(values_.bodyweight_start.get())) {
      auto all = store_.bodyweights();
      bool has_week0 = std::any_of(all.begin(), all.end(), [](const BodyWeight& b) { return b.week == 0; });
      if (!has_week0) store_.set_bodyweight(BodyWeight{0, add_days(values_.start_date(), -7), *bw});
    }
  });
  // Say what was kept only as typed: those values are not used until they are corrected.
  QStringList ignored, check, refused;
  // The start date reaches this loop only as a date that is not a Monday, since an unreadable one
  // has already returned above.
  for (const auto& m : marks_) {
    const QString problem = field_problem(m.field);
    if (problem.isEmpty()) continue;
    const QString label = m.label;
    if (m.field->objectName() == "start") check << QString("%1: %2").arg(label, problem.toLower());
    else if (problem != "Not a number") refused << QString("%1 (%2)").arg(label, problem.toLower());
    else ignored << label;
  }
  QString status = "Intake saved.";
  if (!refused.isEmpty()) status += QString(" Not saved: %1.").arg(refused.join(", "));
  if (!ignored.isEmpty())
    status += QString(" Kept as typed but not used until corrected (not a number): %1.").arg(ignored.join(", "));
  if (!check.isEmpty()) status += " Check " + check.join("; ") + ".";
  intake_status_->setText(status);
  values_.refresh(false);
}

// Reads the bound values, so a click, a key press and a direct call act alike. When the input is
// unusable, all the reasons are shown together and the form stays as typed.
void StartTab::add_baseline() {
  auto weight = num(base_w.get());
  auto reps_value = num(base_r.get());
  // A missing count becomes 0 and so fails the test below. Fractions are cut off: 5.9 counts as 5,
  // and 0.5 becomes 0 and is refused.
  long long reps = reps_value ? static_cast<long long>(*reps_value) : 0;
  QString exercise = base_ex.get().trimmed();
  if (!weight || reps < 1 || exercise.isEmpty()) {
    QStringList wrong;
    if (exercise.isEmpty()) wrong << "Exercise is empty.";
    if (!weight) wrong << "Weight must be a number greater than 0.";
    if (reps < 1) wrong << "Reps must be a whole number of at least 1.";
    values_.dialogs().error(values_.window, "Starting max",
                            "Pick an exercise and enter weight and reps\n\n" + wrong.join("\n"));
    return;
  }
  // Done outside the undoable change below, which covers only the added set.
  values_.save_settings();
  LogEntry e;
  // Dated a week before the start, like the week 0 body weight, so that it comes before the
  // training weeks.
  e.date = add_days(values_.start_date(), -7);
  e.exercise = exercise.toStdString();
  e.weight = *weight;
  // The upper limit keeps the conversion from long long to int within range.
  e.reps = static_cast<int>(std::min<long long>(reps, 1000000));
  // refresh() picks the rows of the starting-max table by this kind.
  e.kind = "baseline";
  e.note = "starting max";
  e.done = true;
  // Written by the first callback and read by the second. The new set has no id until the store
  // has added it, so the records to undo can be named only afterwards, and the list given up front
  // is empty.
  long long id = 0;
  if (undoable_change(
          values_, store_, QString("Added starting max (%1)").arg(exercise), {},
          [&] { id = store_.add_lift(e).id.value_or(0); },
          [&] {
            auto uid = store_.lift_uid(id);
            return uid ? std::vector<RecordRef>{lift_ref(*uid)} : std::vector<RecordRef>{};
          }) < 0)
    return;
  // Only the weight is cleared; exercise and reps stay for the next entry. A change that returned
  // a negative number has already left the method, so the typed weight is not lost then.
  base_w.set("");
  values_.refresh(false);
}

// Works for any table whose rows carry a set's id, not just the one on this tab. A null tree
// counts as an empty selection.
void StartTab::delete_from(QTreeWidget* tree) {
  QStringList ids;
  if (tree)
    for (QTreeWidgetItem* item : tree->selectedItems()) ids.push_back(row_id(item));
  const std::vector<std::string> uids = lift_uids_of_rows(store_, ids);
  if (uids.empty()) {
    values_.refresh(false);
    return;
  }
  delete_with_undo(values_, store_, uids, "set");
}

// Clearing a table deletes its items and with them the selection, so nothing may hold on to a row
// across a refresh.
void StartTab::refresh(const std::vector<LogEntry>& entries) {
  base_tree_->clear();
  for (const auto& e : entries) {
    if (e.kind != "baseline") continue;
    // Without reps there is nothing to estimate from, so the last cell stays blank.
    auto* item = add_row(base_tree_, {qs(e.exercise), QString("%1 x %2").arg(qs(fmt_num(e.weight))).arg(e.reps),
                                      e.reps > 0 ? whole(e.e1rm()) : QString()});
    // Ties the row to its set, so that delete_from() can find it: the set with id 12 is tagged
    // lift-12.
    item->setData(0, Qt::UserRole, QString("lift-%1").arg(e.id.value_or(0)));
  }
  refresh_board(entries);
  refresh_jumps(entries);
  // The tables' rows change only here: their columns are sized once now.
  for (QTreeWidget* table : {base_tree_, board_, jumps_, prilepin_}) fit_columns(table);
}

void StartTab::refresh_board(const std::vector<LogEntry>& entries) {
  board_->clear();
  // Built once and shared by the look-ups for every lift below.
  const LiftIndex index(entries);
  double total = 0;
  for (const auto& lift : MAIN()) {
    QStringList cells{qs(lift)};
    auto best = best_e1rm(index, lift);
    if (best) {
      double v = best->e1rm();
      // Estimates of 200.4 and 150.4 are shown as 200 and 150 and so add up to 350, where the
      // unrounded sum of 350.8 would be shown as 351.
      total += std::nearbyint(v);  // the Total adds up the whole numbers shown beside it
      cells << whole(v);
    } else {
      cells << "-";
    }
    auto maxes = rep_maxes(index, lift);
    for (int n : {1, 3, 5}) {
      auto it = maxes.find(n);
      cells << (it == maxes.end() ? QString("-") : qs(fmt_num(it->second.weight)));
    }
    add_row(board_, cells);
  }
  // Lifts without an estimate add nothing, so the Total covers those that have one. A sum of 0 is
  // shown as a dash.
  add_row(board_, {"Total", total == 0 ? QString("-") : whole(total), "", "", ""});
}

// Rows are levels and columns are jumps, so the bests and targets are gathered for each jump first
// and the table is written row by row after that. bests, targets and JUMP_STANDARDS share one
// index: j means the same jump in all three.
void StartTab::refresh_jumps(const std::vector<LogEntry>& entries) {
  // The vertical jump's range in the lifter's height unit.
  jumps_note_->setText(QString("Box: step / knee / chest / head.  Broad: 0.75-1.5x height.  Vertical: %1.")
                           .arg(values_.height_unit() == "cm" ? "30-76 cm" : "12-30 in"));
  jumps_->clear();
  const auto height = values_.height_value();
  const QString u = values_.height_unit();
  const std::string unit = u.toStdString();
  std::vector<std::optional<double>> bests;
  std::vector<std::vector<JumpTarget>> targets;
  for (const auto& standard : JUMP_STANDARDS) {
    // For a jump the entry's weight holds the height or distance, which is why it can be compared
    // with the targets below. Sets not marked done are passed over.
    std::optional<double> best;
    for (const auto& e : entries)
      if (e.done && e.exercise == standard.exercise && (!best || e.weight > *best)) best = e.weight;
    bests.push_back(best);
    targets.push_back(jump_targets(standard.exercise, height, unit));
  }
  for (std::size_t level = 0; level < LEVELS.size(); ++level) {
    QStringList cells{qs(std::string(LEVELS[level]))};
    for (std::size_t j = 0; j < JUMP_STANDARDS.size(); ++j) {
      // Needs jump_targets() to return at least as many targets as there are levels, in the same
      // order; at() throws if it returns fewer.
      const auto& t = targets[j].at(level).target;
      if (!t) {
        cells << "enter height";
        continue;
      }
      QString cell = QString("%1 %2").arg(qs(fmt_num(*t)), u);
      // Reaching the target exactly counts, so 24 against 24 gets the tick. A best of 0 is treated
      // as none, here and in the row of bests below.
      if (bests[j] && *bests[j] != 0 && *bests[j] >= *t) cell += QString::fromUtf8(" \u2713");
      cells << cell;
    }
    add_row(jumps_, cells);
  }
  QStringList best_row{"Your best"}, level_row{"Your level"};
  for (std::size_t j = 0; j < JUMP_STANDARDS.size(); ++j) {
    const auto& b = bests[j];
    best_row << ((b && *b != 0) ? QString("%1 %2").arg(qs(fmt_num(*b)), u) : QString("-"));
    level_row << qs(jump_level(JUMP_STANDARDS[j].exercise, b, height, unit));
  }
  QFont bold = jumps_->font();
  bold.setPointSize(10);
  bold.setBold(true);
  for (const auto& cells : {best_row, level_row}) {
    auto* item = add_row(jumps_, cells);
    for (int c = 0; c < cells.size(); ++c) {
      item->setFont(c, bold);
      item->setForeground(c, QColor(BYZ.crimson));
    }
    item->setData(0, Qt::UserRole + 1, "own");
  }
}

}  // namespace vantorq::gui
