vantorq_add_test(test_excel SOURCES core/test_excel.cpp LIBS vantorq_excel)
vantorq_add_test(test_excel_cells SOURCES core/test_excel_cells.cpp LIBS vantorq_excel)
add_dependencies(test_excel vantorq-cli)
vantorq_add_test(test_excel_calc SOURCES core/test_excel_calc.cpp LIBS vantorq_excel
  LONG ExcelCalc.RecalculatedByLibreOffice=9)
vantorq_add_test(test_excel_super SOURCES core/test_excel_super.cpp LIBS vantorq_excel ENV VANTORQ_EDITION=supertotal
  LONG ExcelSupertotal.RecalculatedByLibreOffice=9)
vantorq_add_test(test_excel_files SOURCES core/test_excel_files.cpp LIBS vantorq_excel)
add_dependencies(test_excel_files vantorq-cli)
