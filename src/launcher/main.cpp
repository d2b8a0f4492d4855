// The desktop program: no arguments, one window.
#include "gui/app.h"

int main(int argc, char** argv) { return vantorq::gui::run_desktop(argc, argv); }
