#include "gui/tabs/progress_tab.h"
#include "gui/theme/palette.h"
#include "gui/widgets/layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "vantorq/exercises.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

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

ProgressTab::ProgressTab(SharedValues& values, Store& store, QWidget* parent)
    : QWidget(parent), values_(values), store_(store) {
  setObjectName("progress_tab");
  auto* layout = tab_column(this, 6);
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

void ProgressTab::refresh(const std::vector<LogEntry>& entries) {
  std::vector<ChartPoint> bw;
  for (const auto& b : store_.bodyweights()) bw.push_back({b.date, b.weight});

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
  std::stable_sort(fats.begin(), fats.end(),
                   [](const BodyFat& a, const BodyFat& b) { return day_number(a.date) < day_number(b.date); });
  std::vector<ChartPoint> pct;
  for (const auto& f : fats) pct.push_back({f.date, f.percent});
  body_chart_->plot("Bodyweight and body fat %",
                    {{"Bodyweight", bw, COLORS[1], Side::left}, {"Body fat %", pct, COLORS[3], Side::right}});
}

}  // namespace vantorq::gui
