// Loaded with LD_PRELOAD into the program whose start is measured (the desktop
// program, or the empty window that is its limit): when the first window is
// exposed, it writes one 'x' to standard output and ends the process at once.
// Both programs are started with it, so both pay for it alike.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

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

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_shown_probe)
