#pragma once
// The two layouts every tab starts from: the tab's own column and a titled
// group box holding a column of its own.

#include <QString>

class QGroupBox;
class QVBoxLayout;
class QWidget;

namespace vantorq::gui {

// The root column of a tab: 8 pixels from the tab's edges, `spacing` between items.
QVBoxLayout* tab_column(QWidget* tab, int spacing);

// A column inside `box` with `margin` pixels all round; `spacing` between
// items, or the style's spacing when negative.
QVBoxLayout* box_column(QGroupBox* box, int margin = 6, int spacing = -1);

struct GroupColumn {
  QGroupBox* box;
  QVBoxLayout* column;
};
// A titled group box in `parent`, named `object_name` when one is given, with a box_column().
GroupColumn group_column(const QString& title, QWidget* parent, int margin = 6, int spacing = -1,
                         const QString& object_name = {});

}  // namespace vantorq::gui
