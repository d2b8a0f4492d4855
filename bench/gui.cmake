# Window refresh with a year of sets, and process start to the first shown window.
vantorq_add_bench(bench_gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gui.cpp LIBS vantorq_gui)
