# The base helpers and assets, the edition's catalogue, plan and tracking,
# workouts and the gym's settings, vantorq-cli's plan and workout commands, and
# the release file that packaging names for this platform being the one the
# update check offers.
vantorq_add_test(test_core
  SOURCES core/test_util.cpp core/test_assets.cpp core/test_model_catalog.cpp core/test_model_plan.cpp
          core/test_model_tracking.cpp core/test_cli_model.cpp core/test_workout.cpp core/test_workout_cli.cpp
          core/test_gym.cpp core/test_release_names.cpp
  LIBS vantorq_workout_store vantorq_store vantorq_net)
target_compile_definitions(test_core PRIVATE
  VANTORQ_PACKAGE_FILE="${VANTORQ_PACKAGE_FILE_NAME}${VANTORQ_ARCHIVE_EXT}")
add_dependencies(test_core vantorq-cli)
target_compile_definitions(test_core PRIVATE VANTORQ_LOAD_MODULES=$<BOOL:${VANTORQ_MODULES}>)
# The supertotal edition: its catalogue and plan, and its workbook recalculated.
vantorq_add_test(test_supertotal SOURCES core/test_model_supertotal.cpp core/test_excel_super.cpp
  LIBS vantorq_excel ENV VANTORQ_EDITION=supertotal
  LONG ExcelSupertotal.RecalculatedByLibreOffice=9)
