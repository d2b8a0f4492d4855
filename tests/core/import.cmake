# Import of other apps' CSV exports and CSV export, on the fixtures in data/import.
vantorq_add_test(test_import
  SOURCES core/test_import.cpp core/test_import_store.cpp core/test_import_cli.cpp
  LIBS vantorq_import vantorq_store)
add_dependencies(test_import vantorq-cli)
