/*
 * Builds the columns for tabs and group boxes; each layout is given its widget on construction,
 * which installs it there and makes the widget its owner, so that widget must not have a layout
 * already.
 */
#include "gui/widgets/layout.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace vantorq::gui {

QVBoxLayout* tab_column(QWidget* tab, int spacing) {
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(spacing);
  return column;
}

QVBoxLayout* box_column(QGroupBox* box, int margin, int spacing) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(margin, margin, margin, margin);
  // A negative spacing is left unset, so the layout goes on asking the style.
  if (spacing >= 0) column->setSpacing(spacing);
  return column;
}

GroupColumn group_column(const QString& title, QWidget* parent, int margin, int spacing, const QString& object_name) {
  auto* box = new QGroupBox(title, parent);
  if (!object_name.isEmpty()) box->setObjectName(object_name);
  return {box, box_column(box, margin, spacing)};
}

}  // namespace vantorq::gui
