# Window refresh with a year of sets, and process start to the first shown window.
vantorq_add_bench(bench_gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gui.cpp LIBS vantorq_gui)
# The start-up benchmark's limit, an empty window linked with Qt Widgets alone,
# and the probe preloaded into both programs that reports their first shown window.
add_executable(bench_start_limit ${CMAKE_CURRENT_LIST_DIR}/start_limit.cpp)
target_link_libraries(bench_start_limit PRIVATE Qt6::Widgets)
add_library(bench_start_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/start_probe.cpp)
target_link_libraries(bench_start_probe PRIVATE Qt6::Gui)
add_dependencies(bench_gui vantorq bench_start_limit bench_start_probe)
target_compile_definitions(bench_gui PRIVATE VANTORQ_BENCH_APP="$<TARGET_FILE:vantorq>"
  VANTORQ_BENCH_LIMIT="$<TARGET_FILE:bench_start_limit>" VANTORQ_BENCH_PROBE="$<TARGET_FILE:bench_start_probe>")
