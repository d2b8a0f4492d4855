# The workbook export: libxlsxwriter writes the workbook, libzip finishes it.
add_library(vantorq_excel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/excel/book.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/start_here.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/month_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/summary_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/body_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/finish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/zip_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/stored_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/input.cpp)
target_link_libraries(vantorq_excel PUBLIC vantorq_model vantorq_store vantorq_base
  PkgConfig::XLSXWRITER PkgConfig::LIBZIP)
target_link_libraries(vantorq_core INTERFACE vantorq_excel)
