# Local store: the SQLite file, its migration and the change feed.
add_library(vantorq_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/change_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_deleted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage_import.cpp)
target_link_libraries(vantorq_store PUBLIC vantorq_model vantorq_base SQLite::SQLite3 nlohmann_json::nlohmann_json
  Threads::Threads)
target_link_libraries(vantorq_core INTERFACE vantorq_store)
