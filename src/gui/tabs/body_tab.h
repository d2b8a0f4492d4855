#pragma once
// The Body tab: one bodyweight per programme week, one body-fat reading per
// training month, their tables and charts, and the body-fat measuring guide.

#include <QWidget>
#include <vector>

#include "gui/shared_values.h"
#include "gui/widgets/chart.h"
#include "vantorq/tracking.h"

class QPlainTextEdit;
class QTreeWidget;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

class BodyTab : public QWidget {
 public:
  BodyTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
  ~BodyTab() override;
  // Refills both tables and charts from the store's own body records.
  void refresh(const std::vector<LogEntry>& entries = {});

  // "Save" of a week's bodyweight: an unusable weight saves nothing.
  void save_bw_pick();
  // "Save" of a body-fat reading: refused with a message when incomplete.
  void save_bf();

  // The form's variables.
  TextVar bw_pick;  // week label
  TextVar bw_value;
  struct BodyFatVars {
    TextVar month{"1"};
    TextVar date;
    TextVar pct;
    TextVar method;
    TextVar weight;
  } bf_vars;

  QTreeWidget* bw_tree() const { return bw_tree_; }
  QTreeWidget* bf_tree() const { return bf_tree_; }
  Chart* bw_chart() const { return bw_chart_; }
  Chart* bf_chart() const { return bf_chart_; }

 private:
  QWidget* build_bodyweight_frame();
  QWidget* build_bodyfat_frame();
  QStringList week_labels() const;
  // Weight at test proposed for the form's month.
  QString default_weight() const;
  void follow_defaults();

  SharedValues& values_;
  Store& store_;
  QTreeWidget* bw_tree_ = nullptr;
  QTreeWidget* bf_tree_ = nullptr;
  Chart* bw_chart_ = nullptr;
  Chart* bf_chart_ = nullptr;
  QPlainTextEdit* guide_ = nullptr;
  QString auto_weight_;  // the weight the form was last given by default
};

// The programme week that holds `today`, from the saved start (else the next Monday), clamped to 0..52.
int current_week(const Store& store, const Date& today);

}  // namespace vantorq::gui
