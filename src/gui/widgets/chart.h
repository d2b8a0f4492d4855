#pragma once
// A minimal line chart over calendar dates with up to two value axes. It keeps
// its last title, series and reference lines and redraws them at every size.

#include <QWidget>
#include <string>
#include <vector>

#include "gui/widgets/chart_geometry.h"

namespace vantorq::gui {

class Chart : public QWidget {
  Q_OBJECT

 public:
  // height: the canvas height the tab asks for; the width comes from the layout.
  Chart(QWidget* parent, int height);

  // Keeps the title, the series that have at least one point, and the lines; redraws.
  void plot(const std::string& title, std::vector<ChartSeries> series, std::vector<RefLine> hlines = {});
  // Draws the chart anew at its current size.
  void redraw();

  const std::string& title() const { return title_; }
  const std::vector<ChartSeries>& series() const { return series_; }
  const std::vector<RefLine>& hlines() const { return hlines_; }

  // The geometry of the chart at its current size, as painted.
  ChartGeometry geometry_now() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont small_font() const;
  QFont title_font() const;

  int height_;
  std::string title_;
  std::vector<ChartSeries> series_;
  std::vector<RefLine> hlines_;
};

}  // namespace vantorq::gui
