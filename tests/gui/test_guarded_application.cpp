/*
 * Throws from timer handlers inside a running event loop and checks that both exceptions reach the
 * reporter as text while later events still run.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <string>
#include <vector>

#include "gui/guarded_application.h"
#include "vantorq/storage.h"

using vantorq::gui::GuardedApplication;

TEST(GuardedApplication, AnExceptionFromAHandlerIsReportedAndTheProgramCarriesOn) {
  int argc = 1;
  char name[] = "test_guarded_application";
  char* argv[] = {name, nullptr};
  GuardedApplication app(argc, argv);
  std::vector<std::string> reported;
  app.set_reporter([&](const std::string& message) { reported.push_back(message); });

  bool later_event_ran = false;
  QTimer::singleShot(0, &app, [] { throw vantorq::StoreError("disk I/O error", 10); });
  QTimer::singleShot(10, &app, [&] { later_event_ran = true; });
  // An int carries no message, so the reporter gets the fixed fallback text.
  QTimer::singleShot(20, &app, [] { throw 42; });
  // Has the longest delay, so the loop ends only after the other timers have fired.
  QTimer::singleShot(30, &app, &QCoreApplication::quit);
  EXPECT_EQ(app.exec(), 0);

  EXPECT_TRUE(later_event_ran);
  EXPECT_EQ(reported, (std::vector<std::string>{"disk I/O error", "An unexpected error occurred."}));
}
