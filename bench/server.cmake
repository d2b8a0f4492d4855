# vantorq-server with a real server process (needs the tests' process helper).
vantorq_add_bench(bench_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp LIBS vantorq_servertest)
add_dependencies(bench_server vantorq-server)
