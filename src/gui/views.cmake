# What every tab uses (dialogs, tables, layouts), charts, the Progress, PRs, Body and Log
# tabs, and the workbook export command.
add_library(vantorq_gui_views STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reflow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prs_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/body_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_headings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deletions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_undo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plate_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_command.cpp)
target_include_directories(vantorq_gui_views PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantorq_gui_views PUBLIC vantorq_core Qt6::Widgets)
