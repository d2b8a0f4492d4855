# What every tab uses (dialogs, tables, layouts), charts, the Progress, PRs, Body and Log
# tabs, and the workbook export command.
add_library(vantorq_gui_views STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/reflow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/chart_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/progress_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/prs_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/body_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/log_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/session_headings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo/undo_stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo/deletions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo/change_undo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/plate_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/import_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/export_command.cpp)
target_include_directories(vantorq_gui_views PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantorq_gui_views PUBLIC vantorq_core Qt6::Widgets)
