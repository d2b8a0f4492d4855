/*
 * Plots three charts from the logged sets and the store's body records, limited to a span of time
 * picked in a combo box. range_start turns the pick into a first date, and refresh drops older
 * sets and body records before any best is computed, so the charts share one cut-off. Changing the
 * pick stores its key and then refreshes with the sets read again from the store. The constructor
 * only builds the widgets; nothing is plotted until refresh runs.
 */
#include "gui/tabs/progress_tab.h"
#include "gui/theme/palette.h"
#include "gui/widgets/layout.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "vantorq/clock.h"
#include "vantorq/exercises.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

// The first qualifying set of a date creates its point and later ones can only raise it, so 50, 55
// and 52 on one day give a single point of 55.
std::vector<ChartPoint> daily_best(const std::vector<LogEntry>& entries, const std::string& exercise) {
  std::map<long, ChartPoint> best;  // keyed by day number, so the result comes out sorted by date
  for (const auto& e : entries) {
    if (e.exercise != exercise || !e.done || !(e.weight > 0)) continue;
    long day = day_number(e.date);
    auto it = best.find(day);
    if (it == best.end()) best.emplace(day, ChartPoint{e.date, e.weight});
    else it->second.value = std::max(it->second.value, e.weight);
  }
  std::vector<ChartPoint> out;
  out.reserve(best.size());
  for (const auto& [day, p] : best) out.push_back(p);
  return out;
}

namespace {

struct RangeChoice {
  ProgressRange range;
  const char* key;
  const char* label;
};
// The order here is also the item order of the combo box, which range() relies on to turn an index
// back into a choice. The keys are what gets stored, so renaming one leaves a saved pick
// unmatched.
constexpr RangeChoice RANGE_CHOICES[] = {{ProgressRange::programme, "programme", "This programme"},
                                         {ProgressRange::year, "year", "Last 12 months"},
                                         {ProgressRange::all, "all", "All"}};

// The first day itself is included, and there is no upper limit, so entries dated after today pass
// too.
bool progress_shows(const std::optional<Date>& from, const Date& d) { return !from || d >= *from; }

}  // namespace

std::optional<Date> range_start(ProgressRange range, const Date& programme_start, const Date& today) {
  using namespace std::chrono;
  switch (range) {
    case ProgressRange::programme:
      return programme_start;
    case ProgressRange::year: {
      // The same day a year back (28 February for a 29th), plus one: twelve whole months.
      year_month_day back{today.year() - years{1}, today.month(), today.day()};
      if (!back.ok()) back = year_month_day{back.year() / back.month() / last};
      // 15 June 2025 gives 16 June 2024. For 29 February 2024, the invalid 29 February 2023
      // becomes the 28th and the result is 1 March 2023.
      return Date{sys_days{back} + days{1}};
    }
    case ProgressRange::all:
      break;
  }
  return std::nullopt;
}

// currentIndex is -1 when the box has no current item; the clamp then picks the first choice
// instead of reading outside the array. The upper bound 2 is the last index of RANGE_CHOICES and
// has to follow its length.
ProgressRange ProgressTab::range() const { return RANGE_CHOICES[std::clamp(range_box_->currentIndex(), 0, 2)].range; }

ProgressTab::ProgressTab(SharedValues& values, Store& store, QWidget* parent)
    : QWidget(parent), values_(values), store_(store) {
  setObjectName("progress_tab");
  auto* layout = tab_column(this, 6);

  auto* bar = new QHBoxLayout();
  bar->addStretch(1);
  auto* range_label = new QLabel("Show", this);
  bar->addWidget(range_label);
  range_box_ = new QComboBox(this);
  range_box_->setObjectName("progress_range");
  range_box_->setToolTip("The span of time every chart on this tab shows");
  const std::string stored = store_.get("progress_range", "year");
  for (const auto& choice : RANGE_CHOICES) {
    range_box_->addItem(choice.label, QString(choice.key));
    // The first item added becomes current by itself, so a stored key that matches no choice
    // leaves the programme range selected.
    if (stored == choice.key) range_box_->setCurrentIndex(range_box_->count() - 1);
  }
  range_label->setBuddy(range_box_);
  // Connected only after the items are in and the stored choice is selected, so that filling the
  // box neither writes the setting nor calls refresh before the charts exist.
  connect(range_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0) return;
    store_.set("progress_range", range_box_->itemData(i).toString().toStdString());
    refresh(store_.lifts());
  });
  bar->addWidget(range_box_);
  layout->addLayout(bar);
  lift_chart_ = new Chart(this, 240);
  lift_chart_->setObjectName("lift_chart");
  layout->addWidget(lift_chart_, 240);

  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  plyo_chart_ = new Chart(this, 220);
  plyo_chart_->setObjectName("plyo_chart");
  body_chart_ = new Chart(this, 220);
  body_chart_->setObjectName("body_chart");
  row->addWidget(plyo_chart_, 1);
  row->addWidget(body_chart_, 1);
  layout->addLayout(row, 220);
}

void ProgressTab::refresh(const std::vector<LogEntry>& all_entries) {
  // Records restart at the range's first day: the best of this programme, not of years ago.
  const std::optional<Date> from = range_start(range(), values_.start_date(), vantorq::clock().today());
  std::vector<LogEntry> in_range;
  if (from)
    for (const auto& e : all_entries)
      if (progress_shows(from, e.date)) in_range.push_back(e);
  // Both operands are lvalues, so the reference binds to one of the two vectors and the full log
  // isn't copied when no range applies.
  const std::vector<LogEntry>& entries = from ? in_range : all_entries;

  std::vector<ChartPoint> bw;
  for (const auto& b : store_.bodyweights())
    if (progress_shows(from, b.date)) bw.push_back({b.date, b.weight});

  const std::string unit = values_.unit().toStdString();
  const std::string hu = values_.height_unit().toStdString();

  std::vector<ChartSeries> lifts;
  const auto& main = MAIN();
  const LiftIndex index(entries);
  for (std::size_t i = 0; i < main.size(); ++i) {
    ChartSeries s{main[i], {}, COLORS[i % COLORS.size()], Side::left};
    for (const auto& [date, value] : e1rm_history(index, main[i])) s.points.push_back({date, value});
    lifts.push_back(std::move(s));
  }
  lifts.push_back({"Bodyweight", bw, "#555", Side::right});
  lift_chart_->plot("Main lifts - best est. 1RM (" + unit + ") vs bodyweight", std::move(lifts));

  std::vector<RefLine> lines;
  if (auto height = values_.height_value()) {
    for (const auto& t : jump_targets("Box Jump", *height, hu))
      if (t.target) lines.push_back({t.level + " " + fmt_num(*t.target), *t.target});
  }
  plyo_chart_->plot("Plyometrics (" + hu + ") - box-jump standards dotted",
                    {{"Box Jump", daily_best(entries, "Box Jump"), COLORS[2], Side::left},
                     {"Vertical Jump", daily_best(entries, "Vertical Jump"), COLORS[3], Side::left},
                     {"Broad Jump", daily_best(entries, "Broad Jump"), COLORS[1], Side::right}},
                    std::move(lines));

  auto fats = store_.bodyfats();
  // The sort is stable, so several readings of one day stay in the order the store returned them.
  std::stable_sort(fats.begin(), fats.end(),
                   [](const BodyFat& a, const BodyFat& b) { return day_number(a.date) < day_number(b.date); });
  std::vector<ChartPoint> pct;
  for (const auto& f : fats)
    if (progress_shows(from, f.date)) pct.push_back({f.date, f.percent});
  body_chart_->plot("Bodyweight and body fat %",
                    {{"Bodyweight", bw, COLORS[1], Side::left}, {"Body fat %", pct, COLORS[3], Side::right}});
}

}  // namespace vantorq::gui
