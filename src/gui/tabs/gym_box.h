#pragma once
// The Start tab's box for this device's equipment and rests: the bar, the
// plates owned (sizes with their pairs) and the rest after heavy, medium,
// other and jump sets.

#include <QGroupBox>

#include "gui/shared_values.h"

class QLabel;
class QLineEdit;
class QSpinBox;

namespace vantorq::gui {

class GymBox : public QGroupBox {
 public:
  GymBox(SharedValues& values, Store& store, QWidget* parent = nullptr);
  // Shows the stored values (the unit's defaults where none is stored).
  void load();
  // "Save": refused with a message when the bar or the plates can't be read.
  bool save();

 private:
  SharedValues& values_;
  Store& store_;
  QLineEdit* bar_;
  QLineEdit* plates_;
  QSpinBox* rest_[4];
  QLabel* status_;
};

}  // namespace vantorq::gui
