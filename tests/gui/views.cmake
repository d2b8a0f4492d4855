vantorq_add_test(test_chart SOURCES gui/test_chart.cpp LIBS vantorq_gui_views Qt6::Test)
