# Window tests: real widgets on the offscreen platform, each run on its own HOME.
# The cloud and update panels run against local HTTP servers (the test peer's
# httplib set-up), which a proxy set in the environment must not catch.
vantorq_add_test(test_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app.cpp ${CMAKE_CURRENT_LIST_DIR}/test_start.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_program.cpp ${CMAKE_CURRENT_LIST_DIR}/test_window.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_undo.cpp ${CMAKE_CURRENT_LIST_DIR}/test_at_the_bar.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_app_panels.cpp
  LIBS vantorq_gui vantorq_qttest vantorq_testpeer
  ENV "no_proxy=127.0.0.1,localhost" "NO_PROXY=127.0.0.1,localhost")
# Exceptions escaping event handlers are reported, not fatal (needs its own QApplication).
vantorq_add_test(test_guarded_application SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_guarded_application.cpp
  LIBS vantorq_gui vantorq_qttest)
