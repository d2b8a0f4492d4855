# Workout logic: the editable form of one planned session, computed from
# values (the logged sets and the settings) alone.
add_library(vantorq_workout STATIC ${CMAKE_CURRENT_LIST_DIR}/workout.cpp)
target_link_libraries(vantorq_workout PUBLIC vantorq_model vantorq_common)
target_link_libraries(vantorq_core INTERFACE vantorq_workout)
# The store as its caller: settings and sets read from the store, a saved
# session written to it, and the equipment and rest settings of this device.
add_library(vantorq_workout_store STATIC ${CMAKE_CURRENT_LIST_DIR}/workout_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gym_settings.cpp)
target_link_libraries(vantorq_workout_store PUBLIC vantorq_workout vantorq_store)
target_link_libraries(vantorq_core INTERFACE vantorq_workout_store)
