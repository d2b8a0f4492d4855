# Workout logic: the editable form of one planned session.
add_library(vantorq_workout STATIC ${CMAKE_CURRENT_LIST_DIR}/workout.cpp ${CMAKE_CURRENT_LIST_DIR}/gym_settings.cpp)
target_link_libraries(vantorq_workout PUBLIC vantorq_model vantorq_store)
target_link_libraries(vantorq_core INTERFACE vantorq_workout)
