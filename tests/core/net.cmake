# Cloud client, update check and transport, against a local peer on 127.0.0.1.
# Debian ships cpp-httplib split into a header and a shared library built
# with TLS support; its pkg-config file carries the matching defines.
pkg_check_modules(CPPHTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
add_library(vantorq_testpeer STATIC ${CMAKE_CURRENT_LIST_DIR}/peer/peer.cpp ${CMAKE_CURRENT_LIST_DIR}/peer/cert.cpp)
target_include_directories(vantorq_testpeer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(CPPHTTPLIB_FOUND)
  target_link_libraries(vantorq_testpeer PUBLIC PkgConfig::CPPHTTPLIB)
else()
  target_compile_definitions(vantorq_testpeer PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT)
endif()
target_link_libraries(vantorq_testpeer PUBLIC vantorq_store httplib::httplib OpenSSL::SSL OpenSSL::Crypto
                      nlohmann_json::nlohmann_json Threads::Threads vantorq_options)

# A proxy set in the environment must not catch the requests to the local peer.
set(vantorq_peer_env "no_proxy=127.0.0.1,localhost" "NO_PROXY=127.0.0.1,localhost")
vantorq_add_test(test_net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_net.cpp ${CMAKE_CURRENT_LIST_DIR}/test_sync.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_net_cli.cpp ${CMAKE_CURRENT_LIST_DIR}/test_net_hostile.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_updates.cpp ${CMAKE_CURRENT_LIST_DIR}/test_sync_devices.cpp
  LIBS vantorq_net vantorq_testpeer ENV ${vantorq_peer_env}
  LONG CloudTest.SyncWithoutAnswerKeepsEverything=7)
add_dependencies(test_net vantorq-cli)
vantorq_add_test(test_updates_edition SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_updates_edition.cpp
                 LIBS vantorq_net vantorq_testpeer ENV VANTORQ_EDITION=Supertotal ${vantorq_peer_env})
