#pragma once
// The Log tab: sets logged outside the plan, and every logged set, newest
// first, with deletion.

#include <QAbstractTableModel>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "gui/shared_values.h"
#include "gui/widgets/tables.h"
#include "vantorq/plates.h"
#include "vantorq/tracking.h"

class QCheckBox;
class QLineEdit;
class QTreeView;

namespace vantorq {
class Store;
}

namespace vantorq::gui {

// Every logged set as a table row, newest first; the cell texts are made only
// for the rows a view asks for. Column 0 carries "lift-{id}" as Qt::UserRole.
// Listed by date, the first row of each date carries the session's heading
// (SESSION_HEADING_ROLE): its day, its sets and exercises.
class LogModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // Replaces the rows with `entries` (store order), reversed; with done_only
  // the sets not done are left out, with a filter only the exercises whose
  // name holds it (any case). The order chosen by sort() stays.
  void set_entries(const std::vector<LogEntry>& entries, bool done_only = false, const QString& filter = {});
  // Sorts by a column (the header's click); ties keep the newest first.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // The row showing the logged set with this store id, or -1.
  int row_of(long long id) const;
  // The bar and plates behind the Plates column.
  void set_plates(const PlateSetup& plates, const QString& unit) {
    plates_ = plates;
    unit_ = unit;
  }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    Date date{};
    std::string exercise;
    double weight = 0;
    int reps = 0;
    std::optional<double> e1rm;
    std::string kind;
    std::optional<int> week, day, set_no;
    bool done = false;
    std::optional<long long> id;
    QString heading;  // on the first row of a date when listed by date
  };
  void order_rows();

  std::vector<Row> rows_;
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::DescendingOrder;
  PlateSetup plates_ = default_plate_setup("lb");
  QString unit_ = "lb";
};

class LogTab : public QWidget {
 public:
  LogTab(SharedValues& values, Store& store, QWidget* parent = nullptr);
  ~LogTab() override;
  // Refills the table with every logged set, newest first.
  void refresh(const std::vector<LogEntry>& entries);
  // "Add set": refused with a message when incomplete; reports new records.
  void add_log();
  // "Delete selected" and the Delete key: deletes the selected sets at once
  // as one undo step (asking first above CONFIRM_ABOVE sets), then refreshes.
  void delete_selected();
  static constexpr std::size_t CONFIRM_ABOVE = 20;

  struct LogVars {
    TextVar date;
    TextVar ex;
    TextVar w;
    TextVar r{"5"};
  } log_vars;

  QTreeView* log_tree() const { return view_; }
  QLineEdit* filter() const { return filter_; }
  // "Done sets only": on by default, remembered on this device.
  QCheckBox* done_only() const { return done_only_; }

 private:
  SharedValues& values_;
  Store& store_;
  // The rows of the sets shown, from the entries last handed in.
  void show_rows();

  LogModel* model_;
  QTreeView* view_;
  QCheckBox* done_only_ = nullptr;
  QLineEdit* filter_ = nullptr;
  std::vector<LogEntry> entries_;
};

// The Type cell of a logged set: its kind, and for a planned set " wk{week} d{day+1} s{set}".
std::string log_type(const LogEntry& e);

}  // namespace vantorq::gui
