# The zeb host: unit tests of its parts (the whole program is tested from
# tools/tests.cmake).
zeb_test(host_csv_test SOURCES ${CMAKE_SOURCE_DIR}/host/csv_test.cc LIBS zeb_host)
# The table tool, run as a table maintainer runs it.
zeb_test(host_table_tool_test SOURCES ${CMAKE_SOURCE_DIR}/host/table_tool_test.cc LIBS zeb_host)
add_dependencies(host_table_tool_test zeb-tables)
zeb_test(host_command_line_test SOURCES ${CMAKE_SOURCE_DIR}/host/command_line_test.cc LIBS zeb_host)
