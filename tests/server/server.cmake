# vantorq-server: a real server process on 127.0.0.1, driven by the real client,
# raw HTTP, the CLI and a headless browser.
add_library(vantorq_servertest STATIC ${CMAKE_CURRENT_LIST_DIR}/server_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pg_cluster.cpp)
target_include_directories(vantorq_servertest PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantorq_servertest PUBLIC vantorq_testsupport PkgConfig::CPPHTTPLIB PkgConfig::LIBPQ
  SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json vantorq_options)
set(vantorq_server_env "VANTORQ_SERVER=$<TARGET_FILE:vantorq-server>" "no_proxy=127.0.0.1,localhost"
    "NO_PROXY=127.0.0.1,localhost")

vantorq_add_test(test_server_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_api.cpp
  LIBS vantorq_servertest SQLite::SQLite3 ENV ${vantorq_server_env})
vantorq_add_test(test_server_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_devices.cpp
  LIBS vantorq_servertest vantorq_net vantorq_testpeer ENV ${vantorq_server_env})
add_dependencies(test_server_api vantorq-server)
add_dependencies(test_server_devices vantorq-server vantorq-cli)
add_library(vantorq_chromium STATIC ${CMAKE_CURRENT_LIST_DIR}/chromium.cpp)
target_link_libraries(vantorq_chromium PUBLIC vantorq_servertest)
vantorq_add_test(test_server_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_browser.cpp
  LIBS vantorq_chromium vantorq_net ENV ${vantorq_server_env})
add_dependencies(test_server_browser vantorq-server)
vantorq_add_test(test_server_kill SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_kill.cpp
  LIBS vantorq_servertest vantorq_net SQLite::SQLite3 ENV ${vantorq_server_env}
  LONG ServerKill.NothingAcknowledgedIsLost=17)
add_dependencies(test_server_kill vantorq-server)
vantorq_add_test(test_server_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_pages.cpp
  LIBS vantorq_servertest ENV ${vantorq_server_env})
add_dependencies(test_server_pages vantorq-server)
# On PostgreSQL with several server processes (a throwaway cluster of the tests' own).
vantorq_add_test(test_server_pg SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_pg.cpp
  LIBS vantorq_servertest vantorq_net ENV ${vantorq_server_env}
  LONG ServerPostgres.KillingEitherProcessDuringPushesLosesNothingAcknowledged=32)
add_dependencies(test_server_pg vantorq-server)
