#pragma once
// The sheet of every keyboard shortcut of the window (Help > Keyboard
// shortcuts, F1, Ctrl+/).

#include <QString>

namespace vantorq::gui {

QString shortcut_sheet();

}  // namespace vantorq::gui
