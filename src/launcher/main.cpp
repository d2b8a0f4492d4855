// The desktop program: no arguments, one window. --version and --help answer
// on standard output (they are what the manual page is made from); any other
// argument is ignored and the window starts as usual.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
// mallinfo2() came with glibc 2.33.
#if __GLIBC_PREREQ(2, 33) && defined(MADV_HUGEPAGE)
#define VANTORQ_LARGE_PAGES 1
#endif
#endif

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

// Building the window touches several megabytes of new heap. Where the
// kernel gives large pages only to memory that asks for them (the usual
// setting), each 4 KiB page of it costs a page fault of its own: about a
// thousand of them before the window shows. The heap is grown by 8 MiB once,
// here, and its whole 2 MiB blocks are asked for large pages, which turns
// most of those faults into a few. What lies below the first whole block,
// never touched yet, is set aside for good, so that the window's memory
// starts in large pages (it takes address space only: untouched pages take
// no memory). Where the kernel gives no large pages, the request changes
// nothing; either way the only lasting effect is that the heap grows, and is
// given back, 8 MiB at a time.
void heap_in_large_pages() {
#ifdef VANTORQ_LARGE_PAGES
  constexpr std::size_t pad = std::size_t{8} << 20;
  constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
  if (mallopt(M_TOP_PAD, static_cast<int>(pad)) != 1) return;
  auto* const before = static_cast<char*>(sbrk(0));
  // What is left at the top of the heap is taken first, so that the next
  // request grows it now (a request this size is never given its own mapping).
  const std::size_t top = mallinfo2().keepcost;
  // (Kept through a volatile, or the compiler may leave out a block that is freed unused.)
  void* volatile rest = top > 256 && top < (std::size_t{128} << 10) ? std::malloc(top - 128) : nullptr;
  void* volatile grow = std::malloc(512);
  auto* const after = static_cast<char*>(sbrk(0));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(before) + large - 1) & ~(large - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(after) & ~(large - 1);
  if (before == reinterpret_cast<char*>(-1) || to <= from ||
      madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) {
    std::free(grow);
    std::free(rest);
    return;
  }
  // Set aside up to the first whole block (in pieces small enough to come
  // from the heap, never freed); `rest` stays taken for the same reason.
  constexpr std::size_t piece = std::size_t{96} << 10;
  auto end_of = [](void* p, std::size_t n) { return reinterpret_cast<std::uintptr_t>(p) + n; };
  std::uintptr_t at = end_of(grow, 512);
  for (int pieces = 0; pieces < 32 && from > at + 2 * piece / 3; ++pieces) {
    const std::size_t n = std::min<std::size_t>(from - at - 4096, piece);
    void* volatile aside = std::malloc(n);
    if (!aside) break;
    at = end_of(aside, n);
  }
  std::free(grow);
#endif
}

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
  heap_in_large_pages();
  return vantorq::gui::run_desktop(argc, argv);
}
