# Local store and change feed, on real files in temporary directories.
vantorq_add_test(test_store
  SOURCES core/test_store.cpp core/test_store_feed.cpp core/test_store_cli.cpp core/test_store_record.cpp core/test_store_converge.cpp core/test_store_readonly.cpp core/test_store_deleted.cpp
  LIBS vantorq_store SQLite::SQLite3)
add_dependencies(test_store vantorq-cli)
# A writer killed at random moments, many threads at once, malformed input: bounded runs.
vantorq_add_test(test_store_stress
  SOURCES core/test_store_stress.cpp
  LIBS vantorq_store SQLite::SQLite3)
