#pragma once
// The Log tab: sets logged outside the plan, and every logged set, newest
// first, with deletion.

#include <QWidget>
#include <vector>

#include "gui/shared_values.h"
#include "vantorq/tracking.h"

class QTreeWidget;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

class LogTab : public QWidget {
 public:
  LogTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
  ~LogTab() override;
  // Refills the table with every logged set, newest first.
  void refresh(const std::vector<LogEntry>& entries);
  // "Add set": refused with a message when incomplete; reports new records.
  void add_log();

  struct LogVars {
    TextVar date;
    TextVar ex;
    TextVar w;
    TextVar r{"5"};
  } log_vars;

  QTreeWidget* log_tree() const { return tree_; }

 private:
  SharedValues& values_;
  Store& store_;
  QTreeWidget* tree_;
};

// The Type cell of a logged set: its kind, and for a planned set " wk{week} d{day+1} s{set}".
std::string log_type(const LogEntry& e);

}  // namespace vantorq::gui
