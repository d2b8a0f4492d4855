vantorq_add_test(test_workout SOURCES core/test_workout.cpp LIBS vantorq_workout)
