#pragma once
// The desktop program's QApplication. An exception that escapes an event
// handler (a database failure while saving, say) would otherwise end the
// process with every unsaved edit; here it is shown to the lifter in an
// error box and the program carries on.

#include <QApplication>

#include <functional>
#include <string>

namespace vantorq::gui {

class GuardedApplication : public QApplication {
 public:
  // Receives the message of a caught exception; the default shows an error box.
  using Reporter = std::function<void(const std::string& message)>;

  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  void set_reporter(Reporter reporter) { reporter_ = std::move(reporter); }

 private:
  void report(const std::string& message);
  Reporter reporter_;
};

}  // namespace vantorq::gui
