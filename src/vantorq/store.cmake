# Local store (store/; public interface vantorq/storage.h): the SQLite file and
# its migration, settings, sets, body records, tombstones, the change feed and
# its merge, recently deleted records, imports.
add_library(vantorq_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/store/storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_lifts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_tombstones.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_deleted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/storage_repair.cpp)
target_link_libraries(vantorq_store PUBLIC vantorq_common vantorq_model vantorq_base SQLite::SQLite3
  nlohmann_json::nlohmann_json Threads::Threads)
target_link_libraries(vantorq_core INTERFACE vantorq_store)
