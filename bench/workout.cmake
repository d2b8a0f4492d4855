vantorq_add_bench(bench_workout SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_workout.cpp LIBS vantorq_workout_store)
