# vantorq_gui: the window, theme, Start and Program tabs, cloud and update panels.
add_library(vantorq_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app.h
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/editor/record_news.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/record_news.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/tip_strip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/tip_strip.h
  ${CMAKE_CURRENT_LIST_DIR}/theme/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/shared_values.h
  ${CMAKE_CURRENT_LIST_DIR}/tabs/start_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/start_tab.h
  ${CMAKE_CURRENT_LIST_DIR}/tabs/program_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/program_tab.h
  ${CMAKE_CURRENT_LIST_DIR}/editor/workout_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/workout_editor.h
  ${CMAKE_CURRENT_LIST_DIR}/editor/rest_timer_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor/rest_timer_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/tabs/gym_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/gym_box.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/shortcut_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/shortcut_sheet.h
  ${CMAKE_CURRENT_LIST_DIR}/editor/enter_key.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/cloud_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/cloud_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/phone_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/phone_link.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/server_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/server_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/update_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/update_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/tabs/view_tabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/view_tabs.h
  ${CMAKE_CURRENT_LIST_DIR}/tabs/tab_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabs/tab_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/guarded_application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_application.h)
target_include_directories(vantorq_gui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantorq_gui PUBLIC vantorq_gui_views vantorq_core vantorq_options Qt6::Widgets)
# The QR code of "Link a phone..." (Debian's libqrencode), for the window only.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(vantorq_gui PRIVATE PkgConfig::QRENCODE)
# The tick of a ticked box, compiled in: the style sheet names it, and nothing
# is drawn or written to disk for it at start-up.
qt_add_resources(vantorq_gui "theme_images" PREFIX "/vantorq" BASE ${CMAKE_CURRENT_LIST_DIR}/theme
  FILES ${CMAKE_CURRENT_LIST_DIR}/theme/tick.png)
