# Window tests: real widgets on the offscreen platform, each run on its own HOME.
foreach(t test_app test_start test_program test_window test_undo test_at_the_bar)
  vantorq_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp LIBS vantorq_gui vantorq_qttest)
endforeach()
# The cloud and update panels against local HTTP servers (the test peer's httplib set-up).
vantorq_add_test(test_app_panels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_panels.cpp
  LIBS vantorq_gui vantorq_qttest vantorq_testpeer
  ENV "no_proxy=127.0.0.1,localhost" "NO_PROXY=127.0.0.1,localhost")
# Exceptions escaping event handlers are reported, not fatal (needs its own QApplication).
vantorq_add_test(test_guarded_application SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_guarded_application.cpp
  LIBS vantorq_gui vantorq_qttest)
