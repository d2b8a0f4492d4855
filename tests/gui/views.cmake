vantorq_add_test(test_chart SOURCES gui/test_chart.cpp LIBS vantorq_gui_views Qt6::Test)
vantorq_add_test(test_views
  SOURCES gui/test_views_log.cpp gui/test_views_prs.cpp gui/test_views_body.cpp gui/test_views_progress.cpp
          gui/test_views_year.cpp gui/fixtures/year_of_training.cpp
  LIBS vantorq_gui_views Qt6::Test)
target_include_directories(test_views PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
target_include_directories(test_chart PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
