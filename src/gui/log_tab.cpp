/*
 * Builds the form for entering a set by hand above the table of logged sets. The input widgets are
 * bound to the text variables in log_vars, and add_log reads those variables rather than the
 * widgets. A complete set goes to the store first, then the list read back from it is checked for
 * new records, and a refresh goes out through the shared values. The table holds no data of its
 * own: refresh rebuilds it from the entries it is handed.
 */
#include "gui/log_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "vantorq/clock.h"
#include "vantorq/exercises.h"
#include "gui/prs_tab.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// Ties go to the even neighbour, so 102.5 gives "102" and 103.5 gives "104". The value is already
// whole when snprintf sees it, which leaves "%.0f" only the formatting.
std::string whole(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", round_half_even(x));
  return buf;
}

// Pixels for about that many average characters plus 14 for the margins: at 7 pixels a character,
// 11 characters give 91.
int chars_wide(const QWidget* w, int chars) { return w->fontMetrics().averageCharWidth() * chars + 14; }

void add_label(QHBoxLayout* bar, QWidget* parent, const QString& text) {
  bar->addSpacing(8);
  bar->addWidget(new QLabel(text, parent));
  bar->addSpacing(2);
}

}  // namespace

// The stored day counts from 0 and is shown from 1, while the set number is shown as stored: week
// 3, day 0, set 2 of kind "training" reads "training wk3 d1 s2". With a week but no day or set,
// the cell ends in "d1 s0".
std::string log_type(const LogEntry& e) {
  std::string type = e.kind;
  if (e.week)
    type += " wk" + std::to_string(*e.week) + " d" + std::to_string(e.day.value_or(0) + 1) + " s" +
            std::to_string(e.set_no.value_or(0));
  return type;
}

LogTab::LogTab(SharedValues& values, Store& store, QWidget* parent)
    : QWidget(parent), values_(values), store_(store) {
  setObjectName("log_tab");
  log_vars.date.set(qs(iso_date(vantorq::clock().today())));
  log_vars.ex.set(qs(MAIN().front()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  auto* bar = new QHBoxLayout();
  bar->setSpacing(0);
  add_label(bar, this, "Date");
  auto* date = new QLineEdit(this);
  date->setObjectName("log_date");
  date->setFixedWidth(chars_wide(date, 11));
  bind(date, log_vars.date);
  bar->addWidget(date);

  add_label(bar, this, "Exercise");
  // The names go in before bind, because the first item added to an empty combo box becomes its
  // current one. NoInsert lets the lifter type a new name without it joining the list.
  auto* ex = new QComboBox(this);
  ex->setObjectName("log_ex");
  ex->setEditable(true);
  ex->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& name : exercise_names()) ex->addItem(qs(name));
  ex->setMinimumContentsLength(24);
  ex->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bind(ex, log_vars.ex);
  bar->addWidget(ex);

  add_label(bar, this, "Weight / height");
  auto* w = new QLineEdit(this);
  w->setObjectName("log_w");
  w->setFixedWidth(chars_wide(w, 8));
  bind(w, log_vars.w);
  bar->addWidget(w);

  add_label(bar, this, "Reps");
  auto* r = new QSpinBox(this);
  r->setObjectName("log_r");
  r->setRange(1, 30);
  r->setFixedWidth(chars_wide(r, 4) + 16);
  bind(r, log_vars.r);
  bar->addWidget(r);

  bar->addSpacing(8);
  auto* add = new QPushButton("Add set", this);
  add->setObjectName("log_add");
  connect(add, &QPushButton::clicked, this, [this] { add_log(); });
  bar->addWidget(add);
  bar->addSpacing(8);
  bar->addStretch(1);
  auto* del = new QPushButton("Delete selected", this);
  del->setObjectName("log_delete");
  // tree_ is read when the button is clicked; at this point in the constructor it isn't set yet.
  connect(del, &QPushButton::clicked, this, [this] { values_.delete_from(tree_); });
  bar->addWidget(del);
  layout->addLayout(bar);

  // The column order must match the order of the strings refresh gives each row.
  Tree t = make_tree(this,
                     {{"date", "Date", 100},
                      {"ex", "Exercise", 220},
                      {"w", "Weight", 80},
                      {"r", "Reps", 60},
                      {"e1rm", "Est. 1RM", 80},
                      {"type", "Type", 130},  // wide enough for "training wk52 d3 s12"
                      {"done", "Done", 60}},
                     22);
  tree_ = t.view;
  tree_->setObjectName("log_tree");
  fit_headings(tree_);
  layout->addWidget(t.frame, 1);
}

// Members are destroyed before the QWidget base deletes its children, so without this the bound
// widgets would outlive log_vars. Direct children are enough, as each deletes its own.
LogTab::~LogTab() {
  // Bound widgets unregister from the tab's variables when they go, so they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void LogTab::add_log() {
  auto weight = num(log_vars.w.get());
  auto reps = num(log_vars.r.get());
  auto date = vantorq::gui::date(log_vars.date.get());
  std::string exercise = trim(log_vars.ex.str());
  // Whole reps, fraction dropped; absurd counts are refused rather than overflowing.
  long long whole_reps = reps && *reps < 1e9 ? static_cast<long long>(std::floor(*reps)) : 0;
  // A weight of 0 is accepted, since the test is whether a number was read. Reps are checked here
  // although the spin box stops at 1, because log_vars can also be set directly: "0.5" becomes 0
  // and is refused.
  if (!weight || !date || whole_reps < 1 || exercise.empty()) {
    values_.dialogs().error(values_.window ? values_.window : this, "Log",
                            "Enter date (YYYY-MM-DD), exercise, weight and reps");
    return;
  }
  LogEntry entry;
  entry.date = *date;
  entry.exercise = exercise;
  entry.weight = *weight;
  entry.reps = static_cast<int>(whole_reps);
  entry.kind = "training";
  entry.done = true;
  // The set is stored before the record check, so the list new_prs compares against already
  // contains it.
  LogEntry saved = store_.add_lift(entry);
  std::vector<std::string> prs = new_prs(store_.lifts(), saved);

  // Only the weight is emptied; date, exercise and reps stay for the next set.
  log_vars.w.set("");
  values_.refresh(false);
  if (!prs.empty()) {
    QString text = qs(exercise) + "\n";
    for (const auto& line : prs) text += "\n" + qs(line);
    values_.dialogs().info(values_.window ? values_.window : this, "New PR!", text);
  }
}

void LogTab::refresh(const std::vector<LogEntry>& entries) {
  tree_->clear();
  // Walking backwards puts the newest set on top only if the entries come oldest first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const LogEntry& e = *it;
    // Without at least one rep and a weight of 0 or more there is no estimate, and the cell stays
    // blank.
    QString e1rm = e.reps >= 1 && e.weight >= 0 ? qs(whole(e.e1rm())) : QString();
    auto* item = new QTreeWidgetItem(tree_, {qs(iso_date(e.date)), qs(e.exercise), qs(fmt_num(e.weight)),
                                             QString::number(e.reps), e1rm, qs(log_type(e)),
                                             e.done ? QString::fromUtf8("\u2713") : QString("-")});
    // The row's key sits on column 0, so id 7 becomes "lift-7". An entry without an id gets no
    // key.
    if (e.id) item->setData(0, Qt::UserRole, QString("lift-%1").arg(*e.id));
  }
}

}  // namespace vantorq::gui
