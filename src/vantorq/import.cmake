# Import from other apps' CSV exports, and CSV export.
find_library(VANTORQ_LIBCSV csv REQUIRED)
find_path(VANTORQ_LIBCSV_INCLUDE csv.h REQUIRED)
add_library(vantorq_import STATIC
  ${CMAKE_CURRENT_LIST_DIR}/import/csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/strong.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/hevy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/fitnotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/vantorq_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/exercise_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/importer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/export_csv.cpp)
target_include_directories(vantorq_import PRIVATE ${VANTORQ_LIBCSV_INCLUDE})
target_link_libraries(vantorq_import PUBLIC vantorq_store vantorq_model vantorq_base ${VANTORQ_LIBCSV})
target_link_libraries(vantorq_core INTERFACE vantorq_import)
