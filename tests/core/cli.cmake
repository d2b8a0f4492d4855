# vantorq-cli as a whole program: output that cannot be written, backups written whole.
vantorq_add_test(test_output_cli SOURCES core/test_output_cli.cpp LIBS vantorq_store)
add_dependencies(test_output_cli vantorq-cli)

# SIGKILLs at random moments of add, restore and store creation (tests/stress);
# skipped unless VANTORQ_STRESS=1.
add_test(NAME stress_kill_reopen COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/stress/kill_reopen.sh $<TARGET_FILE:vantorq-cli>)
set_tests_properties(stress_kill_reopen PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
