vantorq_add_test(test_model SOURCES core/test_model_catalog.cpp core/test_model_plan.cpp core/test_model_tracking.cpp
  LIBS vantorq_model)
vantorq_add_test(test_model_supertotal SOURCES core/test_model_supertotal.cpp LIBS vantorq_model
  ENV VANTORQ_EDITION=supertotal)
vantorq_add_test(test_cli_model SOURCES core/test_cli_model.cpp LIBS nlohmann_json::nlohmann_json)
add_dependencies(test_cli_model vantorq-cli)
