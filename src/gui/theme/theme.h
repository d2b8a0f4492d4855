#pragma once
// The window's look: one style sheet built from the BYZ palette, the logo
// images and the folder they are read from.

#include <QPalette>
#include <QPixmap>
#include <QString>

#include "gui/theme/palette.h"

class QComboBox;
class QWidget;

namespace vantorq::gui {

// Style sheet for every widget kind of the window. Widgets with the dynamic
// property "small" set to true get the small push-button variant.
QString style_sheet();

// The window's colours for what the style draws itself (check marks, tool
// tips, placeholders): fields on `field`, text in `ink`.
QPalette palette();

// Installs the flat cross-platform style and the style sheet on the
// application, so windows opened later share the theme.
void apply_theme(QWidget* window);

// Marks a push button as the small variant (and re-polishes it).
void make_small(QWidget* button);

// Folder of logo.png, logo_96.png and icon.ico: "assets" beside the
// executable, else the installed share/vantorq/assets (see vantorq/assets.h);
// empty when there is none. Tests may point it elsewhere.
QString assets_dir();
void set_assets_dir(const QString& dir);

// "512" loads logo.png, any other size logo_<size>.png. Null when the file is
// missing or unreadable.
QPixmap load_logo(const QString& size = "96");

// Makes a drop-down show its longest entry: widened when it can grow a little,
// else its list is made wide enough and the current text shown in full as a
// tool tip.
void fit_combo(QComboBox* combo);

}  // namespace vantorq::gui
