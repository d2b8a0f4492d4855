// The desktop program: no arguments, one window. --version and --help answer
// on standard output (they are what the manual page is made from); any other
// argument is ignored and the window starts as usual.
#include <cstdio>
#include <cstring>

#include "gui/app.h"

namespace {

constexpr const char* HELP =
    "Usage: vantorq [--help | --version]\n"
    "Vantorq, the desktop training companion for a one-year strength, mass and power\n"
    "programme: the whole year planned from Prilepin's chart, every set pre-filled\n"
    "from your training maxes, your log, records, charts, workbook export and cloud\n"
    "backup in one window. It takes no other arguments.\n"
    "\n"
    "Options:\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Environment:\n"
    "  VANTORQ_EDITION=supertotal   the supertotal edition (adds the snatch and the\n"
    "                               clean & jerk); anything else gives the standard one\n"
    "  VANTORQ_NO_UPDATE_CHECK=1    no check for a newer release at start-up\n"
    "\n"
    "Files:\n"
    "  ~/.vantorq/data.db           the standard edition's data (data-EDITION.db for\n"
    "                               the others); vantorq-cli works on the same file\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vantorq %s\n", VANTORQ_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(HELP, stdout);
    return 0;
  }
  return vantorq::gui::run_desktop(argc, argv);
}
