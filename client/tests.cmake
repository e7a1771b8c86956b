# The plug-in client's parts (the zeb program's commands are tested from
# tools/tests.cmake). The table tool, run as a table maintainer runs it.
zeb_test(client_table_tool_test SOURCES ${CMAKE_SOURCE_DIR}/client/table_tool_test.cc LIBS zeb_client)
add_dependencies(client_table_tool_test zeb-tables)
zeb_test(client_command_line_test SOURCES ${CMAKE_SOURCE_DIR}/client/command_line_test.cc LIBS zeb_client)
zeb_test(client_cli_test SOURCES ${CMAKE_SOURCE_DIR}/client/cli_test.cc LIBS zeb_client)
zeb_test(client_program_files_test SOURCES ${CMAKE_SOURCE_DIR}/client/program_files_test.cc LIBS zeb_client)
