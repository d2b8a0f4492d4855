# What the desktop program and the server share (common/): the SQLite
# wrapper, the rules every change record keeps, record identities and the
# settings registry. The server links this, never the desktop's store or
# network client.
add_library(vantorq_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/change_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/record_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/sqlite_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/web_address.cpp)
target_link_libraries(vantorq_common PUBLIC vantorq_model vantorq_base SQLite::SQLite3 nlohmann_json::nlohmann_json)
target_link_libraries(vantorq_core INTERFACE vantorq_common)
