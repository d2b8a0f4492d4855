# Import of other apps' CSV exports and CSV export, on the fixtures in data/import; the writer of
# every output file.
vantorq_add_test(test_import
  SOURCES core/test_import.cpp core/test_import_store.cpp core/test_import_cli.cpp core/test_import_rules.cpp
          core/test_output_file.cpp
  LIBS vantorq_import vantorq_store)
add_dependencies(test_import vantorq-cli)
