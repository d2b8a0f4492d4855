/*
 * Paints a line chart from positions that layout_chart() computes. plot() stores new data and asks
 * for a repaint; each paint derives the geometry afresh from the stored series, reference lines
 * and current size, so no layout is cached and a resize needs nothing but another paint. Paths and
 * legend entries name their series by index into series_, so the same vector must serve both
 * layout and painting. Painting runs back to front, from canvas and title through frame, reference
 * lines and series to the legend.
 */
#include "gui/widgets/chart.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "gui/shared_values.h"
#include "gui/theme/palette.h"

namespace vantorq::gui {

namespace {

enum class Anchor { center, east, west };

// Draws text with its anchor point at `at`, vertically centred on it.
void draw_text(QPainter& p, const std::string& text, PointF at, Anchor anchor) {
  QFontMetricsF fm(p.font());
  QString s = QString::fromStdString(text);
  double width = fm.horizontalAdvance(s);
  double x = at.x;
  if (anchor == Anchor::center) x -= width / 2;
  if (anchor == Anchor::east) x -= width;
  // Qt draws text from its baseline, so the middle of the font's height is moved onto at.y: with
  // ascent 9, descent 3 and at.y 100 the baseline is 103 and the text spans 94 to 106.
  double baseline = at.y - (fm.ascent() + fm.descent()) / 2 + fm.ascent();
  p.drawText(QPointF(x, baseline), s);
}

QColor color_of(const std::string& c) { return QColor(QString::fromStdString(c)); }

}  // namespace

Chart::Chart(QWidget* parent, int height) : QWidget(parent), height_(height) {
  setObjectName("chart");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Qt no longer clears the background before a paint, so paintEvent() must cover the whole widget
  // itself, as its fillRect() does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize Chart::sizeHint() const { return {400, height_}; }
// A tall chart may shrink to 120 pixels; 160 by 120 stays above the 150 by 100 below which
// layout_chart() reports no data.
QSize Chart::minimumSizeHint() const { return {160, std::min(height_, 120)}; }

QFont Chart::small_font() const {
  QFont f = font();
  f.setPointSize(8);
  f.setBold(false);
  return f;
}

QFont Chart::title_font() const {
  QFont f = font();
  f.setPointSize(10);
  f.setBold(true);
  return f;
}

void Chart::plot(const std::string& title, std::vector<ChartSeries> series, std::vector<RefLine> hlines) {
  title_ = title;
  series_.clear();
  for (auto& s : series)
    if (!s.points.empty()) series_.push_back(std::move(s));
  hlines_ = std::move(hlines);
  redraw();
}

void Chart::redraw() { update(); }

void Chart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  redraw();
}

ChartGeometry Chart::geometry_now() const {
  // Legend widths must be measured in the font that paintEvent() draws the legend with, or entries
  // would overlap or drift apart.
  QFontMetricsF fm(small_font());
  return layout_chart(series_, hlines_, width(), height(),
                      [&fm](const std::string& t) { return fm.horizontalAdvance(QString::fromStdString(t)); });
}

void Chart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();

  // Everything is drawn anew on an ivory canvas with a one-pixel gold border.
  p.fillRect(rect(), QColor(BYZ.ivory));
  p.setPen(QPen(QColor(BYZ.gold), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the one-pixel pen on whole pixels; at whole coordinates antialiasing
  // would smear it over two.
  p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));

  p.setFont(title_font());
  p.setPen(QColor(BYZ.purple));
  draw_text(p, title_, {w / 2, 10}, Anchor::center);

  ChartGeometry g = geometry_now();
  if (g.no_data) {
    p.setPen(QColor("#888"));
    draw_text(p, "No data yet", {w / 2, h / 2}, Anchor::center);
    return;
  }

  p.setPen(QPen(QColor("#ccc"), 1));
  p.drawRect(QRectF(QPointF(g.frame_left, g.frame_top), QPointF(g.frame_right, g.frame_bottom)));

  p.setFont(small_font());
  p.setPen(QColor("#555"));
  for (const auto& t : g.ticks) draw_text(p, t.text, t.at, t.side == Side::left ? Anchor::east : Anchor::west);

  for (const auto& l : g.hlines) {
    QPen pen(QColor("#bbb"), 1);
    // Qt's default square cap would lengthen each dash by half the pen width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({2, 3});  // 2 pixels drawn, 3 left out
    p.setPen(pen);
    p.drawLine(QPointF(l.x_from, l.y), QPointF(l.x_to, l.y));
    p.setPen(QColor("#999"));
    draw_text(p, l.label, l.label_end, Anchor::east);
  }

  for (const auto& path : g.paths) {
    QColor c = color_of(series_[path.series].color);
    if (path.points.size() >= 2) {
      QPen pen(c, 2);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::RoundJoin);
      if (path.dashed) pen.setDashPattern({2, 1});  // in pen widths: 4 pixels drawn, 2 left out
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      QPainterPath line;
      // The breaks are in ascending order, so one cursor is enough: with 5 points and breaks {3},
      // the pen moves to 0, draws to 1 and 2, moves to 3 and draws to 4.
      std::size_t next_break = 0;
      for (std::size_t i = 0; i < path.points.size(); ++i) {
        const bool starts = i == 0 || (next_break < path.breaks.size() && path.breaks[next_break] == i);
        if (starts && i > 0) ++next_break;
        if (starts) line.moveTo(path.points[i].x, path.points[i].y);
        else line.lineTo(path.points[i].x, path.points[i].y);
      }
      p.drawPath(line);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A lone point has no line through it: draw it larger, ringed, so it stands out.
    const bool lone = path.points.size() == 1;
    if (lone) p.setPen(QPen(QColor("#ffffff"), 1.5));
    for (const auto& pt : path.points) p.drawEllipse(QPointF(pt.x, pt.y), lone ? 5 : 3, lone ? 5 : 3);
  }
  p.setBrush(Qt::NoBrush);

  p.setPen(QColor("#555"));
  if (g.date_ticks.size() >= 2) {
    for (const auto& t : g.date_ticks) {
      p.drawLine(QPointF(t.center.x, g.frame_bottom), QPointF(t.center.x, g.frame_bottom + 3));
      draw_text(p, t.text, t.center, Anchor::center);
    }
  } else {
    draw_text(p, g.first_date.text, g.first_date.center, Anchor::center);
    draw_text(p, g.last_date.text, g.last_date.center, Anchor::center);
  }

  for (const auto& e : g.legend) {
    QColor c = color_of(series_[e.series].color);
    QPen pen(c, 2);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(e.line_from.x, e.line_from.y), QPointF(e.line_to.x, e.line_to.y));
    p.setPen(QColor(BYZ.ink));
    draw_text(p, e.text, e.label_at, Anchor::west);
  }
}

}  // namespace vantorq::gui
