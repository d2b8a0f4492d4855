# The cloud client choosing its server: a real vantorq-server process over
# HTTPS with a certificate no system trusts, driven by Cloud and vantorq-cli.
vantorq_add_test(test_client_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_client_server.cpp
  LIBS vantorq_servertest vantorq_net vantorq_testpeer ENV ${vantorq_server_env})
add_dependencies(test_client_server vantorq-server vantorq-cli)
