/*
 * Lets the lifter record weekly bodyweight and monthly body fat, and shows both as tables and
 * charts. The form fields are bound to the tab's TextVars, and the save methods read those
 * variables, not the widgets. A save goes through undoable_change and then asks for a window-wide
 * refresh; refresh reads the store again and refills everything. Until refresh is first called the
 * tables and charts are empty. The weight at test is proposed from stored data and follows it
 * until the lifter types another value.
 */
#include "gui/tabs/body_tab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/tabs/prs_tab.h"
#include "gui/theme/palette.h"
#include "gui/undo/change_undo.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/reflow.h"
#include "gui/widgets/tables.h"
#include "vantorq/clock.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// The variable must outlive the field, which stays bound to it until destroyed.
QLineEdit* entry(QWidget* parent, TextVar& var, int chars, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFixedWidth(width_for_chars(e, chars, 14));
  bind(e, var);
  return e;
}

// Month field: the arrows stay within the programme's months, while any number
// may be typed, so that a month outside them is refused with a message instead
// of being silently replaced.
class MonthSpin : public QSpinBox {
 public:
  explicit MonthSpin(QWidget* parent) : QSpinBox(parent) { setRange(0, 99); }
  // Clamping brings a typed month beyond the programme back to MONTHS or below at the first step
  // down.
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, 1, MONTHS)); }

 protected:
  // The base class would judge by the 0-99 range; this greys out the down arrow at month 1 and the
  // up arrow at MONTHS.
  StepEnabled stepEnabled() const override {
    StepEnabled e = StepNone;
    if (value() > 1) e |= StepDownEnabled;
    if (value() < MONTHS) e |= StepUpEnabled;
    return e;
  }
};

}  // namespace

// The start day itself falls in week 1, as do the six days after it; day 7 opens week 2. Any date
// before the start ends up as week 0 through the clamp.
int current_week(const Store& store, const Date& today) {
  Date start = next_monday(today);
  if (auto saved = store.get("start"))
    if (auto d = parse_date(*saved)) start = *d;
  int days = days_between(start, today);
  // Flooring a real quotient matters before the start: one day early gives floor(-1 / 7.0) + 1 =
  // 0, while integer division would truncate to 0 and give week 1.
  int week = static_cast<int>(std::floor(days / 7.0)) + 1;
  return std::clamp(week, 0, WEEKS);
}

BodyTab::BodyTab(SharedValues& values, Store& store, QWidget* parent)
    : QWidget(parent), values_(values), store_(store) {
  setObjectName("body_tab");
  Date today = vantorq::clock().today();
  QStringList labels = week_labels();
  int week = current_week(store_, today);
  // The week number doubles as the index into the labels; a list too short for it leaves the pick
  // blank.
  bw_pick.set(week < labels.size() ? labels[week] : QString());
  bf_vars.date.set(qs(iso_date(today)));
  // The programme month of today (month 1 before the start).
  bf_vars.month.set(QString::number(std::clamp(month_of(week), 1, MONTHS)));
  std::string method = store_.get("bodyfat_method", "");
  bf_vars.method.set(qs(method.empty() ? std::string(BODYFAT_METHODS[0]) : method));

  // The form's method and weight follow the intake while the lifter hasn't typed their own.
  values_.bf_method.observe_while(this, [this](const QString& m) {
    if (!m.trimmed().isEmpty()) bf_vars.method.set(m);
  });
  // These observers may run before the widgets exist, since follow_defaults works on variables and
  // the store alone.
  bf_vars.month.observe_while(this, [this](const QString&) { follow_defaults(); });
  values_.bodyweight_start.observe_while(this, [this](const QString&) { follow_defaults(); });

  auto* layout = tab_column(this, 6);

  // Side by side while both fit, else one under the other.
  auto* forms = new ColumnsLayout(nullptr, 8, true);
  forms->addWidget(build_bodyweight_frame());
  forms->addWidget(build_bodyfat_frame());
  layout->addLayout(forms, 1);

  auto* charts = new QHBoxLayout();
  charts->setSpacing(6);
  bw_chart_ = new Chart(this, 200);
  bw_chart_->setObjectName("bw_chart");
  bf_chart_ = new Chart(this, 200);
  bf_chart_->setObjectName("bf_chart");
  charts->addWidget(bw_chart_, 1);
  charts->addWidget(bf_chart_, 1);
  layout->addLayout(charts, 1);

  guide_ = new QPlainTextEdit(this);
  guide_->setObjectName("bf_guide");
  guide_->setReadOnly(true);
  guide_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  guide_->setWordWrapMode(QTextOption::WordWrap);
  guide_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont f = guide_->font();
  f.setPointSize(9);
  guide_->setFont(f);
  // A gold-edged ivory sheet, like the tables.
  guide_->setFrameStyle(QFrame::Box | QFrame::Plain);
  guide_->setLineWidth(1);
  QPalette sheet = guide_->palette();
  sheet.setColor(QPalette::Base, QColor(BYZ.ivory));
  sheet.setColor(QPalette::Text, QColor(BYZ.ink));
  sheet.setColor(QPalette::WindowText, QColor(BYZ.gold));
  guide_->setPalette(sheet);
  guide_->setPlainText(QString::fromUtf8(BODYFAT_GUIDE.data(), static_cast<int>(BODYFAT_GUIDE.size())));
  guide_->moveCursor(QTextCursor::Start);
  // Nine lines of text, the document margin above and below, and one pixel of frame at each edge;
  // longer text scrolls.
  guide_->setFixedHeight(QFontMetrics(f).lineSpacing() * 9 + 2 * guide_->document()->documentMargin() + 2);
  layout->addWidget(guide_);
}

// Position must equal week number in both lists, because save_bw_pick turns the chosen label back
// into a week by its index.
QStringList BodyTab::week_labels() const {
  if (!values_.week_labels.isEmpty()) return values_.week_labels;
  QStringList labels;
  for (int w = 0; w <= WEEKS; ++w) labels << qs(week_label(w));
  return labels;
}

QWidget* BodyTab::build_bodyweight_frame() {
  auto [box, v] =
      group_column("Bodyweight - once a week (enter it on the Program tab or here)", this, 6, 4, "bw_frame");

  auto* bar = new QHBoxLayout();
  bar->setSpacing(0);
  auto* pick = new QComboBox(box);
  pick->setObjectName("bw_pick");
  pick->setEditable(false);
  pick->addItems(week_labels());
  pick->setMinimumContentsLength(30);
  pick->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bind(pick, bw_pick);
  bar->addWidget(pick);
  bar->addSpacing(4);
  bar->addWidget(entry(box, bw_value, 8, "bw_value"));
  bar->addSpacing(4);
  auto* save = new QPushButton("Save", box);
  save->setObjectName("bw_save");
  connect(save, &QPushButton::clicked, this, [this] { save_bw_pick(); });
  bar->addWidget(save);
  bar->addStretch(1);
  v->addLayout(bar);

  // refresh fills the cells by position, so a column added or moved here must be changed there as
  // well.
  Tree t = make_tree(box, {{"week", "Week", 60}, {"date", "Week of", 100}, {"bw", "Bodyweight", 90}}, 6);
  bw_tree_ = t.view;
  bw_tree_->setObjectName("bw_tree");
  fit_headings(bw_tree_);
  v->addWidget(t.frame, 1);
  return box;
}

QWidget* BodyTab::build_bodyfat_frame() {
  auto [box, v] = group_column("Body fat - once a month", this, 6, 4, "bf_frame");

  // The form's fields wrap onto as many lines as the frame's width needs.
  auto* form = new FlowLayout(nullptr, 4, 4);

  auto* month = new MonthSpin(box);
  month->setObjectName("bf_month");
  month->setFixedWidth(width_for_chars(month, 4, 14) + 16);
  bind(month, bf_vars.month);

  auto* method = new QComboBox(box);
  method->setObjectName("bf_form_method");
  // The listed methods are suggestions: any text may be typed, and save_bf stores it as it stands.
  method->setEditable(true);
  for (auto m : BODYFAT_METHODS) method->addItem(QString::fromUtf8(m.data(), static_cast<int>(m.size())));
  method->setMinimumContentsLength(20);
  method->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  bind(method, bf_vars.method);

  std::vector<std::pair<QString, QWidget*>> pairs{
      {QString("Month (1-%1)").arg(MONTHS), month},
      {"Date tested", entry(box, bf_vars.date, 11, "bf_date")},
      {"Body fat %", entry(box, bf_vars.pct, 6, "bf_pct")},
      {"Method", method},
      {"Weight at test", entry(box, bf_vars.weight, 8, "bf_weight")},
  };
  for (const auto& [text, field] : pairs) {
    form->add_gap(8);
    form->add_group({new QLabel(text, box), field});
  }
  auto* save = new QPushButton("Save", box);
  save->setObjectName("bf_save");
  connect(save, &QPushButton::clicked, this, [this] { save_bf(); });
  form->add_gap(8);
  form->add_group({save});
  v->addLayout(form);

  // Same order as the cells built in refresh: month and due date for each row, then four cells
  // that stay blank without a reading.
  Tree t = make_tree(box,
                     {{"month", "Month", 46},
                      {"due", "Due", 88},
                      {"tested", "Tested", 88},
                      {"pct", "BF %", 46},
                      {"method", "Method", 100},
                      {"lean", "Lean mass", 70}},
                     6);
  bf_tree_ = t.view;
  bf_tree_->setObjectName("bf_tree");
  fit_headings(bf_tree_);
  v->addWidget(t.frame, 1);
  return box;
}

// The TextVar members are destroyed before QWidget's own destructor deletes the children, so
// leaving it to Qt would have fields unregister from dead variables. Only direct children are
// deleted here, as each takes its own descendants along.
BodyTab::~BodyTab() {
  // Bound widgets unregister from the tab's variables when they go, so they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Gives no message for an unknown week or unusable weight; the typed text then stays in the field.
// The refresh is requested either way.
void BodyTab::save_bw_pick() {
  int week = static_cast<int>(week_labels().indexOf(bw_pick.get()));
  auto weight = num(bw_value.get());
  if (week >= 0 && weight) {
    // The reading is dated to the first day of its week: week 1 is the start date, week 3 is 14
    // days later and week 0 is 7 days before.
    Date date = add_days(values_.start_date(), (week - 1) * 7);
    // A negative result counts as not saved, so the field is cleared only at zero or above.
    if (undoable_change(values_, store_, QString("Saved bodyweight of week %1").arg(week), {bodyweight_ref(week)}, [&] {
          store_.set_bodyweight(BodyWeight{week, date, *weight});
        }) >= 0)
      bw_value.set("");
  }
  values_.refresh(false);
}

// Collects every problem before showing one message, so the lifter can correct them together.
// Nothing is written until the input is complete and any replacement is confirmed.
void BodyTab::save_bf() {
  auto month = num(bf_vars.month.get());
  auto percent = num(bf_vars.pct.get());
  auto date = vantorq::gui::date(bf_vars.date.get());
  QStringList wrong;
  // The upper test allows fractions because the month is cut to a whole number below: 2.5 is
  // stored as month 2, while 0.5 is refused.
  if (!month || *month < 1 || *month >= MONTHS + 1)
    wrong << QString("Month must be 1-%1: \"%2\" is outside the programme.")
                 .arg(MONTHS)
                 .arg(bf_vars.month.get().trimmed());
  if (!date)
    wrong << (bf_vars.date.get().trimmed().isEmpty() ? QString("Date tested is empty.")
                                                     : QString("%1 is not a date.").arg(bf_vars.date.get().trimmed()));
  if (!percent) wrong << "Body fat % must be a number greater than 0.";
  if (!wrong.isEmpty()) {
    values_.dialogs().error(
        values_.window ? values_.window : this, "Body fat",
        QString("Enter month 1-%1, date (YYYY-MM-DD) and body fat %").arg(MONTHS) + "\n\n" + wrong.join("\n"));
    return;
  }
  // The weight is optional: a blank or unreadable one is stored as no weight, without a message.
  BodyFat reading{static_cast<int>(*month), *date, *percent, bf_vars.method.str(), num(bf_vars.weight.get())};
  // A month holds one reading: replacing one is asked first, showing it.
  for (const BodyFat& old : store_.bodyfats()) {
    if (old.month != reading.month) continue;
    const QString method = old.method.empty() ? QString() : QString(", %1").arg(qs(old.method));
    // The texts go in through a single arg call, so a percent sign followed by a digit in a typed
    // method is not mistaken for a placeholder. Declining leaves both the store and the form as
    // they were.
    if (!values_.dialogs().confirm(values_.window ? values_.window : this, "Body fat",
                                   QString("Month %1 already has a reading: %2 % on %3%4.\n\nReplace it with %5 % "
                                           "on %6?")
                                       .arg(reading.month)
                                       .arg(qs(fmt_num(old.percent)), qs(iso_date(old.date)), method,
                                            qs(fmt_num(reading.percent)), qs(iso_date(reading.date)))))
      return;
  }
  if (undoable_change(values_, store_, QString("Saved body fat of month %1").arg(reading.month),
                      {bodyfat_ref(reading.month)}, [&] { store_.set_bodyfat(reading); }) < 0)
    return;
  // Only the percentage is cleared; month, date, method and weight stay in the form.
  bf_vars.pct.set("");
  values_.refresh(false);
}

QString BodyTab::default_weight() const {
  // The bodyweight of the month's test week, else the latest one before it,
  // else the intake's starting bodyweight.
  auto month = num(bf_vars.month.get());
  // An unusable month falls back to the last week, so every stored bodyweight up to it is
  // considered.
  const int week = month && *month >= 1 && *month < MONTHS + 1 ? bodyfat_week(static_cast<int>(*month)) : WEEKS;
  std::optional<double> found;
  // The last match wins, which is the latest week only while the store lists weeks in ascending
  // order. For a test in week 8 and records in weeks 3, 6 and 10, the weight of week 6 is
  // proposed.
  for (const auto& b : store_.bodyweights())
    if (b.week <= week) found = b.weight;
  if (!found) found = num(values_.bodyweight_start.get());
  return found ? qs(fmt_num(*found)) : QString();
}

void BodyTab::follow_defaults() {
  // Only a value the lifter has not typed over is replaced.
  const QString weight = bf_vars.weight.get().trimmed();
  // The field still counts as untouched while it equals the last proposal. If 180 was proposed and
  // the new default is 178, it changes to 178; a typed 181 stays. Emptying the field brings the
  // proposal back.
  if (weight.isEmpty() || weight == auto_weight_) {
    auto_weight_ = default_weight();
    if (bf_vars.weight.get() != auto_weight_) bf_vars.weight.set(auto_weight_);
  }
}

// The logged sets are ignored, as this tab shows only body records. Defaults come first because a
// changed store may alter the proposed weight.
void BodyTab::refresh(const std::vector<LogEntry>&) {
  follow_defaults();
  auto weights = store_.bodyweights();
  bw_tree_->clear();
  // Walks the list backwards, so the store's last record becomes the top row.
  for (auto it = weights.rbegin(); it != weights.rend(); ++it)
    new QTreeWidgetItem(bw_tree_, {QString::number(it->week), qs(iso_date(it->date)), qs(fmt_num(it->weight))});

  auto fats = store_.bodyfats();
  Date start = values_.start_date();
  bf_tree_->clear();
  // Each programme month gets a row whether or not it was measured, so the due dates show ahead of
  // time.
  for (int m = 1; m <= MONTHS; ++m) {
    // Due is the first day of the month's test week; a test week of 4 would fall 21 days after the
    // start.
    QStringList cells{QString::number(m), qs(iso_date(add_days(start, (bodyfat_week(m) - 1) * 7)))};
    auto it = std::find_if(fats.begin(), fats.end(), [m](const BodyFat& f) { return f.month == m; });
    if (it != fats.end()) {
      // Lean mass may be unavailable for a reading; a missing or zero value leaves the cell blank.
      auto lean = it->lean_mass();
      cells << qs(iso_date(it->date)) << qs(fmt_num(it->percent)) << qs(it->method)
            << (lean && *lean != 0 ? qs(fmt_num(*lean)) : QString());
    } else {
      cells << ""
            << ""
            << ""
            << "";
    }
    new QTreeWidgetItem(bf_tree_, cells);
  }

  std::vector<ChartPoint> bw;
  for (const auto& b : weights) bw.push_back({b.date, b.weight});
  bw_chart_->plot("Bodyweight (weekly)", {{"Bodyweight", bw, COLORS[1], Side::left}});

  // Charts need the readings by test date, which can differ from month order when a test is done
  // late. Readings of the same day keep their store order.
  std::stable_sort(fats.begin(), fats.end(),
                   [](const BodyFat& a, const BodyFat& b) { return day_number(a.date) < day_number(b.date); });
  std::vector<ChartPoint> pct, lean;
  for (const auto& f : fats) {
    pct.push_back({f.date, f.percent});
    // Readings without a lean mass are left out of that series, so it can have fewer points than
    // the percentage.
    if (auto l = f.lean_mass()) lean.push_back({f.date, *l});
  }
  // The two series are assigned to opposite sides because one is a percentage and the other a
  // mass.
  bf_chart_->plot("Body fat % and lean mass (monthly)",
                  {{"Body fat %", pct, COLORS[3], Side::left}, {"Lean mass", lean, COLORS[2], Side::right}});
}

}  // namespace vantorq::gui
