vantorq_add_bench(bench_excel SOURCES bench_excel.cpp LIBS vantorq_excel)
