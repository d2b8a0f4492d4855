# The workbook: its cells and formulas, the files it writes, and (LibreOffice)
# every formula recalculated to the program's own numbers.
vantorq_add_test(test_excel
  SOURCES core/test_excel.cpp core/test_excel_cells.cpp core/test_excel_calc.cpp core/test_excel_files.cpp
  LIBS vantorq_excel
  LONG ExcelCalc.RecalculatedByLibreOffice=9)
add_dependencies(test_excel vantorq-cli)
