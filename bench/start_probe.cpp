// Loaded with LD_PRELOAD into the program whose start is measured (the desktop
// program, or the empty window that is its limit): when the first window is
// exposed, it writes one 'x' to standard output and ends the process at once.
// Both programs are started with it, so both pay for it alike.
//
// The benchmark starts each program on one processor, so that a program and
// its limit run on the same one; before main() the probe lets the process use
// every processor again: its first thread stays where it started, and any
// thread it starts may run beside it.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {

class ShownProbe : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) {
        std::fputc('x', stdout);
        std::fflush(stdout);
        std::_Exit(0);
      }
    }
    return false;
  }
};

void install_shown_probe() { qApp->installEventFilter(new ShownProbe(qApp)); }

__attribute__((constructor)) void use_every_processor() {
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
  sched_setaffinity(0, sizeof all, &all);  // the kernel keeps only the processors this process may use
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_shown_probe)
