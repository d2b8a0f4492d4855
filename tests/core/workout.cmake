vantorq_add_test(test_workout SOURCES core/test_workout.cpp LIBS vantorq_workout)
vantorq_add_test(test_workout_cli SOURCES core/test_workout_cli.cpp LIBS vantorq_store nlohmann_json::nlohmann_json)
add_dependencies(test_workout_cli vantorq-cli)
vantorq_add_test(test_gym SOURCES core/test_gym.cpp LIBS vantorq_workout)
