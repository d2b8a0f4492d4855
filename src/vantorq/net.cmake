# Cloud backup client, release update check and their HTTP transport.
add_library(vantorq_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/net/cloud_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/cloud_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/server_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net/updates.cpp)
target_link_libraries(vantorq_net PUBLIC vantorq_store vantorq_model vantorq_base nlohmann_json::nlohmann_json)
# The requests themselves go through libcurl, in the module vantorq-net.so
# (http_curl.cpp); its certificate checks hook into the TLS library libcurl uses.
if(VANTORQ_MODULES)
  vantorq_add_module(vantorq_net_module vantorq-net ${CMAKE_CURRENT_LIST_DIR}/net/http_curl.cpp)
  target_link_libraries(vantorq_net_module PRIVATE vantorq_options CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
  add_dependencies(vantorq_net vantorq_net_module)
else()
  target_sources(vantorq_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/net/http_curl.cpp)
  target_link_libraries(vantorq_net PRIVATE CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
endif()
target_compile_definitions(vantorq_net PRIVATE VANTORQ_LOAD_MODULES=$<BOOL:${VANTORQ_MODULES}>)
target_link_libraries(vantorq_core INTERFACE vantorq_net)
