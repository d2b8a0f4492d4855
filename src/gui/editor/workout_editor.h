#pragma once
// The scrolling editor of one session: one block per prescription, one row
// per set, turned back into the workout model's blocks on demand.

#include <QScrollArea>

#include <functional>
#include <vector>

#include "vantorq/plates.h"
#include "vantorq/workout.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorq::gui {

class WorkoutEditor : public QScrollArea {
 public:
  explicit WorkoutEditor(QWidget* parent = nullptr);

  // Rebuilds the grid from the blocks; rendering itself marks nothing as edited.
  // With keep_place the area stays scrolled where it was, else it shows the top.
  void render(const std::vector<WorkoutBlock>& blocks, const QString& unit, const QString& height_unit,
              bool keep_place = false);
  // The bar and plates behind the Plates column (used by the next render).
  // Rows on screen follow at once.
  void set_plates(const PlateSetup& plates);
  const PlateSetup& plates() const { return plates_; }
  // Puts the cursor in a row's weight field and scrolls it into view.
  void focus_weight(std::size_t block, std::size_t row);
  // The weight field of the first row not ticked Done (else the first row).
  void focus_first_open();
  // The screen's state in model form.
  std::vector<WorkoutBlock> collect() const;
  bool empty() const { return blocks_.empty(); }
  const QString& unit() const { return unit_; }
  const QString& height_unit() const { return height_unit_; }

  // Called for every edit of a row or a note.
  std::function<void()> on_edit;
  // Called by "+ Add set" with the block's index.
  std::function<void(std::size_t)> on_add_set;
  // Called when the lifter ticks a row Done (block, row).
  std::function<void(std::size_t, std::size_t)> on_done;

  struct RowWidgets {
    std::string target;
    QLineEdit* weight;
    QLineEdit* reps;
    QComboBox* rpe;
    QCheckBox* done;
    QLabel* plates;
    QLabel* target_label;
  };
  struct BlockWidgets {
    WorkoutBlock block;  // prescription, source, planned (rows are on screen)
    std::vector<RowWidgets> rows;
    QLineEdit* note;
  };
  const std::vector<BlockWidgets>& blocks() const { return blocks_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edited() {
    if (on_edit) on_edit();
  }

  void show_plates(const std::string& exercise, const RowWidgets& row) const;

  // The pieces of render(), each adding its rows to `grid` from row `r` on
  // (and advancing `r`) for block `bi`. The header also makes the block's
  // notes field (pending_note_) and the guide label (pending_guide_).
  QPushButton* add_block_header(QGridLayout* grid, int& r, std::size_t bi, const WorkoutBlock& b);
  void add_column_headings(QGridLayout* grid, int& r, std::size_t bi, const Prescription& p);
  RowWidgets add_set_row(QGridLayout* grid, int& r, std::size_t bi, std::size_t k, const SetRow& row);

  QWidget* frame_ = nullptr;
  QLineEdit* pending_note_ = nullptr;  // the notes field of the block being built
  QLabel* pending_guide_ = nullptr;    // its guide from the plan, placed beside its rows
  QString unit_, height_unit_;
  PlateSetup plates_ = default_plate_setup("lb");
  std::vector<BlockWidgets> blocks_;
};

}  // namespace vantorq::gui
