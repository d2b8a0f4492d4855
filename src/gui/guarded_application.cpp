/*
 * Catches exceptions that escape while Qt delivers an event and reports them, so a failing handler
 * does not end the program.
 */
#include "gui/guarded_application.h"

#include <QMessageBox>

#include <exception>

namespace vantorq::gui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("An unexpected error occurred.");
  }
  // An event whose handler threw counts as not handled.
  return false;
}

void GuardedApplication::report(const std::string& message) {
  // A reporter, when set, takes the place of the message box.
  if (reporter_) {
    reporter_(message);
    return;
  }
  QMessageBox::critical(activeWindow(), QStringLiteral("Error"), QString::fromStdString(message));
}

}  // namespace vantorq::gui
