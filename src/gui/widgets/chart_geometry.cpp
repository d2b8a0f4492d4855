/*
 * Turns chart data into pixel positions without touching Qt. layout_chart() finds the day range
 * first, since series paths, date marks and end labels go through ChartGeometry::x(); then it
 * takes the left and the right axis in turn, widening the values with axis_range(), placing ticks
 * and mapping points. Dates come next and the legend last. Days are plain counts, so distances
 * along the axis are simple differences, and rounding to tick steps allows 1e-9 of a step for
 * binary rounding errors.
 */
#include "gui/widgets/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantorq::gui {

using namespace std::chrono;

// Days since 1970-01-01, the epoch of sys_days: 1970-01-02 gives 1 and earlier dates are negative.
long day_number(const Date& d) { return static_cast<long>(sys_days(d).time_since_epoch().count()); }

Date date_of_day(long day) { return Date{sys_days{days{day}}}; }

// x1 must differ from x0, which layout_chart() ensures by widening a single day.
double ChartGeometry::x(long day) const {
  return frame_left + static_cast<double>(day - x0) / static_cast<double>(x1 - x0) * (frame_right - frame_left);
}

double nice_step(double lo, double hi) {
  const double span = hi - lo;
  if (!(span > 0) || !std::isfinite(span)) return 1;
  // Tries four decades, starting two below the span's own. For 0 to 100, e runs from 0 to 3; step
  // 20 gives 6 ticks and 25 gives exactly 5, so 25 wins.
  const int e0 = static_cast<int>(std::floor(std::log10(span))) - 2;
  double best = 0;
  long best_miss = 0;
  for (int e = e0; e <= e0 + 3; ++e)
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      const double step = m * std::pow(10.0, e);
      // Counts the multiples of step within lo..hi. The 1e-9 keeps ends that are multiples
      // themselves: 0.3 / 0.1 comes out just under 3 and would otherwise lose its last tick.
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
  // Multiplies a whole k instead of adding up the step, so rounding errors don't build up along
  // the axis.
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
  // A small negative value can round to "-0.0"; the sign goes only if the printed number is zero,
  // so "-0.5" keeps it.
  if (s.rfind("-0", 0) == 0 && std::strtod(buf, nullptr) == 0) s.erase(0, 1);
  return s;
}

// For 300 to 305 the least height is 30.5, giving 287.25 to 317.75; padding makes it 285.725 to
// 319.275, and the step of 5 rounds that out to 285 to 320.
std::pair<double, double> axis_range(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
  const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
  const double least = magnitude > 0 ? magnitude / 10 : 1;
  double a = lo, b = hi;
  if (b - a < least) {
    const double mid = (a + b) / 2;
    a = mid - least / 2;
    b = mid + least / 2;
  }
  const double pad = (b - a) / 20;
  a -= pad;
  b += pad;
  // Shifts the range up rather than cutting it, so it keeps its height: all-zero data gives -0.55
  // to 0.55, then 0 to 1.1.
  if (lo >= 0 && a < 0) {
    b -= a;
    a = 0;
  }
  // Round outwards to the tick step; where that would leave more than a
  // quarter of the axis empty, to half of it.
  double step = nice_step(a, b);
  double ra = std::floor(a / step + 1e-9) * step, rb = std::ceil(b / step - 1e-9) * step;
  if (rb - ra > 1.25 * (b - a)) {
    step /= 2;
    ra = std::floor(a / step + 1e-9) * step;
    rb = std::ceil(b / step - 1e-9) * step;
  }
  if (std::fabs(ra) < step * 1e-9) ra = 0;
  return {ra, rb};
}

std::vector<std::pair<long, std::string>> date_marks(long x0, long x1, double width) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // One mark per full 90 pixels plus one, and at least two: 450 pixels allow 6 marks.
  const std::size_t most = static_cast<std::size_t>(std::max(2.0, std::floor(width / 90) + 1));
  enum class Unit { day, week, month, year };
  struct Step {
    Unit unit;
    int n;
  };
  static const Step STEPS[] = {{Unit::day, 1},   {Unit::week, 1},  {Unit::month, 1}, {Unit::month, 2},
                               {Unit::month, 3}, {Unit::month, 6}, {Unit::year, 1},  {Unit::year, 2},
                               {Unit::year, 5},  {Unit::year, 10}, {Unit::year, 25}, {Unit::year, 100}};
  if (x1 < x0) return {};
  const year_month_day first{sys_days{days{x0}}}, last{sys_days{days{x1}}};
  // Goes from the finest step to the coarsest and stops at the first that stays within the limit.
  // On 450 pixels, 31 days are too many for day marks but hold 4 or 5 Mondays, so weeks are used.
  for (const Step& step : STEPS) {
    std::vector<std::pair<long, std::string>> marks;
    // Ignores days outside the range, such as the first of a month that began before x0. Returning
    // false ends the step's loop and rejects the step.
    auto add = [&](long day, std::string text) {
      if (day >= x0 && day <= x1) marks.emplace_back(day, std::move(text));
      return marks.size() <= most;
    };
    bool fits = true;
    if (step.unit == Unit::day || step.unit == Unit::week) {
      for (long day = x0; day <= x1 && fits; ++day) {
        const sys_days sd{days{day}};
        if (step.unit == Unit::week && weekday{sd} != Monday) continue;
        const year_month_day ymd{sd};
        fits = add(day, std::string(MONTHS[static_cast<unsigned>(ymd.month()) - 1]) + " " +
                            std::to_string(static_cast<unsigned>(ymd.day())));
      }
    } else if (step.unit == Unit::month) {
      for (year_month ym = first.year() / first.month(); ym <= last.year() / last.month() && fits; ym += months{1}) {
        const unsigned m = static_cast<unsigned>(ym.month());
        // Counted from January, so a step of 3 marks January, April, July and October whatever
        // month the data starts in.
        if ((m - 1) % static_cast<unsigned>(step.n) != 0) continue;
        const long day = static_cast<long>(sys_days{ym / 1}.time_since_epoch().count());
        std::string text = MONTHS[m - 1];
        if (m == 1 || (marks.empty() && day >= x0)) text += " " + std::to_string(static_cast<int>(ym.year()));
        fits = add(day, std::move(text));
      }
    } else {
      for (int y = static_cast<int>(first.year()); y <= static_cast<int>(last.year()) && fits; ++y) {
        if (y % step.n != 0) continue;
        fits = add(static_cast<long>(sys_days{year{y} / January / 1}.time_since_epoch().count()), std::to_string(y));
      }
    }
    if (fits && marks.size() >= 2) return marks;
    if (fits) return {};  // a coarser step would give fewer still
  }
  return {};
}

namespace {

ValueScale make_scale(double lo, double hi, double h) {
  const auto [a, b] = axis_range(lo, hi);
  ValueScale s;
  s.lo = a;
  s.hi = b;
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
  // A single day would make x() divide by zero; three days either side put it in the middle of the
  // frame.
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
    // A side without points gets no scale, ticks or paths; for the left side this leaves out the
    // reference lines too.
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
      for (std::size_t k = 0; k < s.points.size(); ++k) {
        const long day = day_number(s.points[k].date);
        // Exactly 90 days are still joined; 91 start a new stretch.
        if (k > 0 && day - day_number(s.points[k - 1].date) > GAP_DAYS) path.breaks.push_back(k);
        path.points.push_back({g.x(day), sc.y(s.points[k].value)});
      }
      g.paths.push_back(std::move(path));
    }
  }

  double date_y = g.frame_bottom + 12;
  g.first_date = {iso_date(date_of_day(g.x0)), {g.x(g.x0), date_y}};
  g.last_date = {iso_date(date_of_day(g.x1)), {g.x(g.x1), date_y}};
  for (auto& [day, text] : date_marks(g.x0, g.x1, g.frame_right - g.frame_left))
    g.date_ticks.push_back({std::move(text), {g.x(day), date_y}});

  double lx = PAD.left + 6.0;
  double ly = h - 10;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& s = series[i];
    if (s.points.empty()) continue;
    std::string text = s.label + (s.side == Side::right ? " (right axis)" : "");
    LegendEntry e{i, {lx, ly}, {lx + 16, ly}, {lx + 20, ly}, text};
    g.legend.push_back(e);
    // The line sample and its gap take 20, then comes the text, then 14 free: an entry starting at
    // 64 with a 50-pixel text puts the next at 148.
    lx = lx + 20 + text_width(text) + 14;
  }
  return g;
}

}  // namespace vantorq::gui
