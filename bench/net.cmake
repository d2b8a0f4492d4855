# Cloud client overhead (feed reading, chunking, request bodies) and the version order.
vantorq_add_bench(bench_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_net.cpp LIBS vantorq_net)
