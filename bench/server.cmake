# vantorq-server with a real server process (needs the tests' process helper).
# The first backup runs vantorq-cli as a person does.
vantorq_add_bench(bench_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/bench_first_backup.cpp LIBS vantorq_servertest vantorq_store)
add_dependencies(bench_server vantorq-server vantorq-cli)
