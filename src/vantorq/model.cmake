# Training model: edition, catalogue, Prilepin's chart, the year plan, strength metrics.
add_library(vantorq_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/edition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exercises.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prilepin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rest_timer.cpp)
target_link_libraries(vantorq_model PUBLIC vantorq_base)
target_link_libraries(vantorq_core INTERFACE vantorq_model)
