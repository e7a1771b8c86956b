# zeb explain: its trail on small fixtures, and its response against the
# built plug-in's for every sample spell (and through the built zeb).
zeb_test(tools_explain_test SOURCES ${CMAKE_SOURCE_DIR}/tools/explain_test.cc LIBS zeb_tools)
add_dependencies(tools_explain_test ProcessorZEB_2425_x64 zeb)
zeb_test(tools_table_check_test SOURCES ${CMAKE_SOURCE_DIR}/tools/table_check_test.cc LIBS zeb_tools)
# It prepares the built plug-in as zeb group does.
add_dependencies(tools_table_check_test ProcessorZEB_2425_x64)
# End-to-end runs of the built zeb binary with the built plug-in.
zeb_test(tools_zeb_test SOURCES ${CMAKE_SOURCE_DIR}/tools/zeb_e2e_test.cc LIBS zeb_rows LABELS e2e)
add_dependencies(tools_zeb_test zeb ProcessorZEB_2425_x64)
include(${CMAKE_SOURCE_DIR}/tools/serve/tests.cmake)
