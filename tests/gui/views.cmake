# The tabs, the chart and the export on their own, without the window around
# them, and the tabs following a whole window over a year of training.
vantorq_add_test(test_views
  SOURCES gui/test_views_log.cpp gui/test_views_prs.cpp gui/test_views_body.cpp gui/test_views_progress.cpp
          gui/test_views_year.cpp gui/test_views_import.cpp gui/fixtures/year_of_training.cpp
          gui/test_chart.cpp gui/test_export.cpp gui/test_export_edition.cpp gui/test_views_app.cpp
  LIBS vantorq_gui vantorq_qttest PkgConfig::LIBZIP)
target_include_directories(test_views PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
vantorq_add_test(test_export_supertotal SOURCES gui/test_export_edition.cpp
  LIBS vantorq_gui_views vantorq_qttest ENV VANTORQ_EDITION=supertotal)
target_include_directories(test_export_supertotal PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
