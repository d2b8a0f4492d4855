#include "gui/widgets/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantorq::gui {

using namespace std::chrono;

long day_number(const Date& d) { return static_cast<long>(sys_days(d).time_since_epoch().count()); }

Date date_of_day(long day) { return Date{sys_days{days{day}}}; }

double ChartGeometry::x(long day) const {
  return frame_left + static_cast<double>(day - x0) / static_cast<double>(x1 - x0) * (frame_right - frame_left);
}

double nice_step(double lo, double hi) {
  const double span = hi - lo;
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const int e0 = static_cast<int>(std::floor(std::log10(span))) - 2;
  double best = 0;
  long best_miss = 0;
  for (int e = e0; e <= e0 + 3; ++e)
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      const double step = m * std::pow(10.0, e);
      const long count = static_cast<long>(std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9)) + 1;
      if (count < 3) continue;
      const long miss = std::labs(count - 5);
      // Closest to five ticks; on a tie the wider step.
      if (best == 0 || miss < best_miss || (miss == best_miss && step > best)) {
        best = step;
        best_miss = miss;
      }
    }
  return best == 0 ? span / 4 : best;
}

std::vector<double> nice_ticks(double lo, double hi) {
  const double step = nice_step(lo, hi);
  std::vector<double> out;
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
    double v = k * step;
    if (std::fabs(v) < step * 1e-9) v = 0;  // no "-0"
    out.push_back(v);
  }
  return out;
}

std::string tick_label(double value, double step) {
  // As many decimals as the step needs: 25 -> 0, 2.5 -> 1, 0.25 -> 2.
  int decimals = 0;
  while (decimals < 3 &&
         std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
    ++decimals;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (s.rfind("-0", 0) == 0 && std::strtod(buf, nullptr) == 0) s.erase(0, 1);
  return s;
}

namespace {

ValueScale make_scale(double lo, double hi, double h) {
  double span = hi - lo;
  if (span == 0) span = std::max(1.0, std::fabs(hi) / 10);
  ValueScale s;
  s.lo = lo - span / 10;
  s.hi = hi + span / 10;
  s.bottom_y = h - PAD.bottom;
  s.height = h - PAD.top - PAD.bottom;
  return s;
}

}  // namespace

ChartGeometry layout_chart(const std::vector<ChartSeries>& series, const std::vector<RefLine>& hlines, double w,
                           double h, const TextWidth& text_width) {
  ChartGeometry g;
  g.w = w;
  g.h = h;
  bool any = std::any_of(series.begin(), series.end(), [](const ChartSeries& s) { return !s.points.empty(); });
  if (!any || w < 150 || h < 100) return g;
  g.no_data = false;

  // Horizontal scale over every point's day.
  bool first = true;
  for (const auto& s : series)
    for (const auto& p : s.points) {
      long d = day_number(p.date);
      if (first || d < g.x0) g.x0 = d;
      if (first || d > g.x1) g.x1 = d;
      first = false;
    }
  if (g.x0 == g.x1) {
    g.x0 -= 3;
    g.x1 += 3;
  }
  g.frame_left = PAD.left;
  g.frame_top = PAD.top;
  g.frame_right = w - PAD.right;
  g.frame_bottom = h - PAD.bottom;

  for (Side side : {Side::left, Side::right}) {
    std::vector<double> values;
    for (const auto& s : series)
      if (s.side == side)
        for (const auto& p : s.points) values.push_back(p.value);
    if (values.empty()) continue;
    if (side == Side::left)
      for (const auto& l : hlines) values.push_back(l.value);
    auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    ValueScale sc = make_scale(*lo_it, *hi_it, h);
    (side == Side::left ? g.left : g.right) = sc;

    double axis_x = side == Side::left ? PAD.left - 4.0 : w - PAD.right + 4.0;
    const double step = nice_step(sc.lo, sc.hi);
    for (double v : nice_ticks(sc.lo, sc.hi)) g.ticks.push_back({side, v, {axis_x, sc.y(v)}, tick_label(v, step)});
    if (side == Side::left)
      for (const auto& l : hlines) {
        double y = sc.y(l.value);
        g.hlines.push_back({l.label, y, g.frame_left, g.frame_right, {g.frame_right - 4, y - 7}});
      }
    for (std::size_t i = 0; i < series.size(); ++i) {
      const auto& s = series[i];
      if (s.side != side || s.points.empty()) continue;
      SeriesPath path{i, {}, side == Side::right};
      for (const auto& p : s.points) path.points.push_back({g.x(day_number(p.date)), sc.y(p.value)});
      g.paths.push_back(std::move(path));
    }
  }

  double date_y = g.frame_bottom + 12;
  g.first_date = {iso_date(date_of_day(g.x0)), {g.x(g.x0), date_y}};
  g.last_date = {iso_date(date_of_day(g.x1)), {g.x(g.x1), date_y}};

  double lx = PAD.left + 6.0;
  double ly = h - 10;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& s = series[i];
    if (s.points.empty()) continue;
    std::string text = s.label + (s.side == Side::right ? " (right axis)" : "");
    LegendEntry e{i, {lx, ly}, {lx + 16, ly}, {lx + 20, ly}, text};
    g.legend.push_back(e);
    lx = lx + 20 + text_width(text) + 14;
  }
  return g;
}

}  // namespace vantorq::gui
