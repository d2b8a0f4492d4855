# vantorq-server: a real server process on 127.0.0.1, driven by the real client,
# raw HTTP, the CLI and a headless browser.
add_library(vantorq_servertest STATIC ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pg_cluster.cpp ${CMAKE_CURRENT_LIST_DIR}/smtp_sink.cpp)
target_include_directories(vantorq_servertest PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantorq_servertest PUBLIC vantorq_testsupport PkgConfig::CPPHTTPLIB PkgConfig::LIBPQ
  SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json vantorq_options)
set(vantorq_server_env "VANTORQ_SERVER=$<TARGET_FILE:vantorq-server>" "no_proxy=127.0.0.1,localhost"
    "NO_PROXY=127.0.0.1,localhost")

add_library(vantorq_chromium STATIC ${CMAKE_CURRENT_LIST_DIR}/chromium.cpp)
target_link_libraries(vantorq_chromium PUBLIC vantorq_servertest)
# Raw HTTP and the pages, devices, a headless browser, killed processes, PostgreSQL
# with several server processes (a throwaway cluster of the tests' own), and the
# cloud client choosing its server (HTTPS with a certificate no system trusts).
vantorq_add_test(test_server
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_api.cpp ${CMAKE_CURRENT_LIST_DIR}/test_server_pages.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_server_devices.cpp ${CMAKE_CURRENT_LIST_DIR}/test_server_browser.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_server_kill.cpp ${CMAKE_CURRENT_LIST_DIR}/test_server_pg.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_server_accounts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_server_sync.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_server_front.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/client/test_client_server.cpp
  LIBS vantorq_chromium vantorq_servertest vantorq_server vantorq_net vantorq_testpeer SQLite::SQLite3
  ENV ${vantorq_server_env}
  LONG ServerKill.NothingAcknowledgedIsLost=17
       ServerPostgres.KillingEitherProcessDuringPushesLosesNothingAcknowledged=32)
add_dependencies(test_server vantorq-server vantorq-cli)
