#pragma once
// The Progress tab: main lifts against bodyweight, plyometrics with the
// box-jump standards, and bodyweight with body fat.

#include <QWidget>
#include <optional>
#include <vector>

#include "gui/shared_values.h"
#include "gui/widgets/chart.h"
#include "vantorq/tracking.h"

namespace vantorq {
class Store;
}

class QComboBox;

namespace vantorq::gui {

// The span of time the charts show: the programme (from its start), the last
// twelve months, or everything logged. Stored on this device as "progress_range".
enum class ProgressRange { programme, year, all };

// The first date shown for a range, or none (everything).
std::optional<Date> range_start(ProgressRange range, const Date& programme_start, const Date& today);

class ProgressTab : public QWidget {
 public:
  ProgressTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Redraws the three charts from the logged sets (store order) and the store's body records.
  void refresh(const std::vector<LogEntry>& entries);

  Chart* lift_chart() const { return lift_chart_; }
  Chart* plyo_chart() const { return plyo_chart_; }
  Chart* body_chart() const { return body_chart_; }
  QComboBox* range_box() const { return range_box_; }
  ProgressRange range() const;

 private:
  QComboBox* range_box_ = nullptr;
  SharedValues& values_;
  Store& store_;
  Chart* lift_chart_;
  Chart* plyo_chart_;
  Chart* body_chart_;
};

// Points of one jump: the largest value logged on each date (done sets with a
// value above 0), sorted by date.
std::vector<ChartPoint> daily_best(const std::vector<LogEntry>& entries, const std::string& exercise);

}  // namespace vantorq::gui
