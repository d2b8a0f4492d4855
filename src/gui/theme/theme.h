#pragma once
// The window's look: a style drawn in the BYZ palette's colours, the logo
// images and the folder they are read from.

#include <QPalette>
#include <QPixmap>
#include <QString>

#include "gui/theme/palette.h"

class QComboBox;
class QLabel;
class QWidget;

namespace vantorq::gui {

// The window's colours for what the style draws from the palette (texts,
// fields, selections, tool tips, placeholders): fields on `field`, text in `ink`.
QPalette palette();

// Installs the window's look on the application (a style drawn over the flat
// cross-platform one, with the palette and the controls' fonts), so windows
// opened later share it.
void apply_theme(QWidget* window);

// Marks a push button as the small variant: less padding, a 9-point face.
void make_small(QWidget* button);

// A button's own padding inside its edge, in place of its kind's.
void set_button_padding(QWidget* button, int horizontal, int vertical);

// A text's colour, and when given its size in points and its weight.
void set_text_look(QWidget* w, const char* colour, qreal point_size = 0, bool bold = false);

// Room around a label's text: the given padding, and one 'x' more across,
// half of it before the text, as Qt gives a framed label. Call it after the
// label's font is set.
void set_label_padding(QLabel* label, int left, int top, int right, int bottom);

// A solid ground behind a widget (its children draw over it).
void set_fill(QWidget* w, const char* colour);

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
