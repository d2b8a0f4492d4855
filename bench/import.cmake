# Import as a whole vantorq-cli process (time and peak memory) beside libcsv alone, CSV export of 40,000 sets.
vantorq_add_bench(bench_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp LIBS vantorq_import ${VANTORQ_LIBCSV})
target_include_directories(bench_import PRIVATE ${VANTORQ_LIBCSV_INCLUDE})
target_compile_definitions(bench_import PRIVATE VANTORQ_CLI_PATH="$<TARGET_FILE:vantorq-cli>")
add_dependencies(bench_import vantorq-cli)
