# The workbook export: libxlsxwriter writes the workbook, the finishing pass
# compresses and writes it (libdeflate); libzip reads a saved archive.
add_library(vantorq_excel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/excel/book.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/start_here.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/month_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/summary_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/body_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/finish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/zip_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/part_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/part_finisher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/sheet_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/input.cpp)
target_link_libraries(vantorq_excel PUBLIC vantorq_model vantorq_store vantorq_base
  PkgConfig::XLSXWRITER PkgConfig::LIBZIP PkgConfig::LIBDEFLATE)
target_link_libraries(vantorq_core INTERFACE vantorq_excel)
