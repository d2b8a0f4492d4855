vantorq_add_test(test_excel SOURCES core/test_excel.cpp LIBS vantorq_excel)
add_dependencies(test_excel vantorq-cli)
vantorq_add_test(test_excel_calc SOURCES core/test_excel_calc.cpp LIBS vantorq_excel)
vantorq_add_test(test_excel_super SOURCES core/test_excel_super.cpp LIBS vantorq_excel ENV VANTORQ_EDITION=supertotal)
