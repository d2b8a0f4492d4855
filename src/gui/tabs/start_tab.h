#pragma once
// The Start tab: intake, starting maxes, PR board, plyometric standards and
// Prilepin's chart; it also holds the cloud and update panels.

#include <QWidget>

#include <vector>

#include "gui/shared_values.h"
#include "vantorq/tracking.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantorq::gui {

class StartTab : public QWidget {
 public:
  StartTab(SharedValues& values, Store& store, QWidget* parent = nullptr);

  void refresh(const std::vector<LogEntry>& entries);
  void set_height_hint(const QString& text);
  // Places a panel at the foot of the left column; a panel built with
  // panel_parent() as its parent need not move there.
  void add_panel(QWidget* panel);
  QWidget* panel_parent() const;

  // Deletes the logged sets selected in a table (rows "lift-{id}"), then refreshes.
  void delete_from(QTreeWidget* tree);
  void save_intake();
  void add_baseline();

  // Starting-max form (bound to these values).
  TextVar base_ex;
  TextVar base_w;
  TextVar base_r{"1"};

 private:
  QWidget* build_intake(QWidget* parent);
  QWidget* build_baselines(QWidget* parent);
  QWidget* build_right_column();
  // The hint shown under an intake field ("Not a number", "Must be a Monday"), or empty.
  QString field_problem(const QLineEdit* field) const;
  // Red border and hint on every unusable intake field.
  void mark_fields();
  void refresh_board(const std::vector<LogEntry>& entries);
  void refresh_jumps(const std::vector<LogEntry>& entries);

  SharedValues& values_;
  Store& store_;
  QVBoxLayout* left_ = nullptr;
  QLabel* height_hint_ = nullptr;
  QLabel* intake_status_ = nullptr;
  struct Mark {
    QLineEdit* field;
    QLabel* hint;
    QString label;
  };
  std::vector<Mark> marks_;
  QTreeWidget* base_tree_ = nullptr;
  QTreeWidget* board_ = nullptr;
  QTreeWidget* jumps_ = nullptr;
  QTreeWidget* prilepin_ = nullptr;  // fixed rows
  QLabel* jumps_note_ = nullptr;
};

}  // namespace vantorq::gui
