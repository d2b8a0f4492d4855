# The phone app in Debian's Chromium (playwright-core from web/node_modules)
# against a real vantorq-server, on SQLite and on a PostgreSQL cluster of the
# test's own, and the sessions it is sent against the desktop's own: node's
# test runner over web/tests, one ctest entry per file and backend.
if(NOT VANTORQ_NODE)
  return()
endif()
foreach(entry "PhoneApp.Browser;phone.test.mjs;sqlite;40" "PhoneApp.BrowserPostgres;phone.test.mjs;postgres;45"
              "PhoneApp.Sessions;sessions.test.mjs;sqlite;20" "PhoneApp.Model;model.test.mjs;sqlite;2")
  list(GET entry 0 name)
  list(GET entry 1 file)
  list(GET entry 2 db)
  list(GET entry 3 cost)
  add_test(NAME ${name} COMMAND ${VANTORQ_NODE} --test ${PROJECT_SOURCE_DIR}/web/tests/${file}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(${name} PROPERTIES COST ${cost} TIMEOUT 300 ENVIRONMENT
    "VANTORQ_SERVER=$<TARGET_FILE:vantorq-server>;VANTORQ_CLI=$<TARGET_FILE:vantorq-cli>;VANTORQ_PHONE_DB=${db};HOME=${CMAKE_BINARY_DIR}/test-home/phone;no_proxy=127.0.0.1,localhost;NO_PROXY=127.0.0.1,localhost")
endforeach()
