# The phone app in Debian's Chromium (playwright-core from web/node_modules)
# against a real vantorq-server, and the sessions it is sent against the
# desktop's own: node's test runner over web/tests, one ctest entry per file.
if(NOT VANTORQ_NODE)
  return()
endif()
foreach(pair "PhoneApp.Browser;phone.test.mjs;40" "PhoneApp.Sessions;sessions.test.mjs;20")
  list(GET pair 0 name)
  list(GET pair 1 file)
  list(GET pair 2 cost)
  add_test(NAME ${name} COMMAND ${VANTORQ_NODE} --test ${PROJECT_SOURCE_DIR}/web/tests/${file}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(${name} PROPERTIES COST ${cost} TIMEOUT 300 ENVIRONMENT
    "VANTORQ_SERVER=$<TARGET_FILE:vantorq-server>;VANTORQ_CLI=$<TARGET_FILE:vantorq-cli>;HOME=${CMAKE_BINARY_DIR}/test-home/phone;no_proxy=127.0.0.1,localhost;NO_PROXY=127.0.0.1,localhost")
endforeach()
