# Window tests: real widgets on the offscreen platform, each run on its own HOME.
foreach(t test_app test_start test_program)
  vantorq_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp LIBS vantorq_gui Qt6::Test)
endforeach()
