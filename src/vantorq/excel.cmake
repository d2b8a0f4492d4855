# The workbook's input record, gathered from the intake and the store.
add_library(vantorq_excel_input STATIC ${CMAKE_CURRENT_LIST_DIR}/excel/input.cpp)
target_link_libraries(vantorq_excel_input PUBLIC vantorq_store vantorq_model vantorq_base)

# The workbook export: libxlsxwriter writes the workbook, the finishing pass
# compresses and writes it (libdeflate); libzip reads a saved archive.
add_library(vantorq_excel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/excel/book.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/workbook_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/start_here.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/month_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/summary_sheets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/body_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/finish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/zip_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/part_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/writer_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/part_finisher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/sheet_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/excel/cell_arena.cpp)
# An object of its own (never merged into a unity batch): the module links it
# directly, and the library's copy must then stay out.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/excel/writer_hooks.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(vantorq_excel PUBLIC vantorq_excel_input vantorq_model vantorq_base
  PkgConfig::XLSXWRITER PkgConfig::LIBZIP PkgConfig::LIBDEFLATE)

# What the programs call (workbook_module.h): the builder above, in the module
# vantorq-workbook.so, loaded with the first export.
add_library(vantorq_workbook STATIC ${CMAKE_CURRENT_LIST_DIR}/excel/workbook_module.cpp)
target_link_libraries(vantorq_workbook PUBLIC vantorq_excel_input vantorq_model vantorq_base)
target_compile_definitions(vantorq_workbook PRIVATE VANTORQ_LOAD_MODULES=$<BOOL:${VANTORQ_MODULES}>)
if(VANTORQ_MODULES)
  # The builder cleans stored texts with the store's own rules (change_record), so the store goes in too.
  set_target_properties(vantorq_excel vantorq_model vantorq_common vantorq_store vantorq_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The writer's hooks are compiled into the module itself: symbols from the
  # static libraries are not exported from it, and these must be.
  vantorq_add_module(vantorq_workbook_module vantorq-workbook ${CMAKE_CURRENT_LIST_DIR}/excel/workbook_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/excel/writer_hooks.cpp)
  target_link_libraries(vantorq_workbook_module PRIVATE vantorq_excel)
  add_dependencies(vantorq_workbook vantorq_workbook_module)
else()
  target_sources(vantorq_workbook PRIVATE ${CMAKE_CURRENT_LIST_DIR}/excel/workbook_entry.cpp)
  target_link_libraries(vantorq_workbook PRIVATE vantorq_excel)
endif()
target_link_libraries(vantorq_core INTERFACE vantorq_workbook)
