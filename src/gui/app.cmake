# vantorq_gui: the window, theme, Start and Program tabs, cloud and update panels.
add_library(vantorq_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app.h
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/record_news.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_news.h
  ${CMAKE_CURRENT_LIST_DIR}/tip_strip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tip_strip.h
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/shared_values.h
  ${CMAKE_CURRENT_LIST_DIR}/start_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_tab.h
  ${CMAKE_CURRENT_LIST_DIR}/program_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_tab.h
  ${CMAKE_CURRENT_LIST_DIR}/workout_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workout_editor.h
  ${CMAKE_CURRENT_LIST_DIR}/rest_timer_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rest_timer_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/gym_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gym_box.h
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_sheet.h
  ${CMAKE_CURRENT_LIST_DIR}/enter_key.h
  ${CMAKE_CURRENT_LIST_DIR}/cloud_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cloud_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/phone_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phone_link.h
  ${CMAKE_CURRENT_LIST_DIR}/server_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/update_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/view_tabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_tabs.h
  ${CMAKE_CURRENT_LIST_DIR}/tab_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tab_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/guarded_application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_application.h)
target_include_directories(vantorq_gui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantorq_gui PUBLIC vantorq_gui_views vantorq_core vantorq_options Qt6::Widgets)
# The QR code of "Link a phone..." (Debian's libqrencode), for the window only.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(vantorq_gui PRIVATE PkgConfig::QRENCODE)
# The tick of a ticked box, compiled in: the style sheet names it, and nothing
# is drawn or written to disk for it at start-up.
qt_add_resources(vantorq_gui "theme_images" PREFIX "/vantorq" BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${CMAKE_CURRENT_LIST_DIR}/tick.png)
