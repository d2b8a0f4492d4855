# Local store and change feed, on real files in temporary directories; a writer
# killed at random moments, many threads at once, malformed input (bounded
# runs); vantorq-cli's dump and restore as a whole program (output that cannot
# be written, backups written whole).
vantorq_add_test(test_store
  SOURCES core/test_store.cpp core/test_store_feed.cpp core/test_store_cli.cpp core/test_store_record.cpp
          core/test_store_converge.cpp core/test_store_readonly.cpp core/test_store_deleted.cpp
          core/test_store_stress.cpp core/test_output_cli.cpp core/test_store_rules.cpp
          core/test_store_import.cpp
  LIBS vantorq_store SQLite::SQLite3)
add_dependencies(test_store vantorq-cli)

# SIGKILLs at random moments of add, restore and store creation (tests/stress);
# skipped unless VANTORQ_STRESS=1.
add_test(NAME stress_kill_reopen COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/stress/kill_reopen.sh $<TARGET_FILE:vantorq-cli>)
set_tests_properties(stress_kill_reopen PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
