# Cloud backup client, release update check and their HTTP transport.
add_library(vantorq_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cloud_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updates.cpp)
target_link_libraries(vantorq_net PUBLIC vantorq_store vantorq_model vantorq_base CURL::libcurl nlohmann_json::nlohmann_json)
# The certificate checks of the transport hook into the TLS library libcurl uses.
target_link_libraries(vantorq_net PRIVATE OpenSSL::SSL OpenSSL::Crypto)
target_link_libraries(vantorq_core INTERFACE vantorq_net)
