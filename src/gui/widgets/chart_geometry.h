#pragma once
// Geometry of the line chart, as plain values: scales, ticks, reference lines,
// series paths, date labels and legend positions. The widget only paints what
// layout_chart() computes, so every position here can be checked without Qt.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorq/util.h"

namespace vantorq::gui {

enum class Side { left, right };

struct ChartPoint {
  Date date;
  double value = 0;
};

struct ChartSeries {
  std::string label;
  std::vector<ChartPoint> points;  // drawn in the order given
  std::string color;               // "#RRGGBB"
  Side side = Side::left;
};

// A horizontal reference line, always on the left axis.
struct RefLine {
  std::string label;
  double value = 0;
};

// Margins of the plot frame in pixels.
struct Pad {
  int left, top, right, bottom;
};
inline constexpr Pad PAD{58, 20, 58, 36};

struct PointF {
  double x = 0, y = 0;
};

// Value axis of one side after widening: y(value) maps lo..hi onto the frame.
struct ValueScale {
  double lo = 0, hi = 1;
  double bottom_y = 0;  // h - PAD.bottom
  double height = 0;    // h - PAD.top - PAD.bottom
  double y(double value) const { return bottom_y - (value - lo) / (hi - lo) * height; }
};

struct TickLabel {
  Side side;
  double value;
  PointF at;  // anchor: the label ends here (left side) or begins here (right side)
  std::string text;
};

struct RefLineGeom {
  std::string label;
  double y;
  double x_from, x_to;
  PointF label_end;  // the label's text ends at this point (its right edge)
};

struct SeriesPath {
  std::size_t series;  // index into the plotted series
  std::vector<PointF> points;
  bool dashed;  // right-side series are dashed
  // Indices of the points that begin a new stretch: no line is drawn into
  // them, as the days before them went unlogged for longer than GAP_DAYS.
  std::vector<std::size_t> breaks{};
};

// Two points further apart than this are not joined by a line.
inline constexpr long GAP_DAYS = 90;

struct DateLabel {
  std::string text;
  PointF center;
};

struct LegendEntry {
  std::size_t series;
  PointF line_from, line_to;
  PointF label_at;  // left end of the label, vertically centred
  std::string text;
};

struct ChartGeometry {
  bool no_data = true;  // only the title and "No data yet" are drawn
  double w = 0, h = 0;
  long x0 = 0, x1 = 0;  // day numbers of the horizontal scale after widening
  double frame_left = 0, frame_top = 0, frame_right = 0, frame_bottom = 0;
  std::optional<ValueScale> left, right;
  std::vector<TickLabel> ticks;
  std::vector<RefLineGeom> hlines;
  std::vector<SeriesPath> paths;    // left-side series first, then right-side, each in order
  DateLabel first_date, last_date;  // ISO dates of the scale's ends
  // Calendar marks along the horizontal axis (days, Mondays, months or years,
  // as many as fit); when fewer than two fit, the two end dates are drawn instead.
  std::vector<DateLabel> date_ticks;
  std::vector<LegendEntry> legend;
  double x(long day) const;
};

// Width in pixels of a text in the chart's small font.
using TextWidth = std::function<double(const std::string&)>;

long day_number(const Date& d);
Date date_of_day(long day);

// Tick values: the multiples of a nice step (1, 2, 2.5 or 5 times a power of
// ten) that lie within lo..hi, the step chosen to give about five of them.
double nice_step(double lo, double hi);
std::vector<double> nice_ticks(double lo, double hi);
// A tick's text with as many decimals as the step needs (fixed point).
std::string tick_label(double value, double step);

// The value range an axis shows for data from lo to hi: at least a tenth of
// the largest magnitude tall (a 5 lb change on a 300 lb lift stays a small
// rise), padded a little, and starting and ending on round values. Data that
// never goes below zero gets no negative axis.
std::pair<double, double> axis_range(double lo, double hi);

// Dated marks for the days x0..x1 on a frame `width` pixels wide.
std::vector<std::pair<long, std::string>> date_marks(long x0, long x1, double width);

// Lays out the chart on a canvas of w x h pixels. Series without points are
// ignored; text_width measures legend labels.
ChartGeometry layout_chart(const std::vector<ChartSeries>& series, const std::vector<RefLine>& hlines, double w,
                           double h, const TextWidth& text_width);

}  // namespace vantorq::gui
