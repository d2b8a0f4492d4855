vantorq_add_bench(bench_excel SOURCES bench_excel.cpp LIBS vantorq_excel)
vantorq_add_bench(bench_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_export.cpp LIBS vantorq_excel PkgConfig::LIBDEFLATE)
