# The zeb host: unit tests of its parts, and end-to-end runs of the built
# zeb binary with the built plug-in.
zeb_test(host_csv_test SOURCES ${CMAKE_SOURCE_DIR}/host/csv_test.cc LIBS zeb_host)
zeb_test(host_table_check_test SOURCES ${CMAKE_SOURCE_DIR}/host/table_check_test.cc LIBS zeb_host)
zeb_test(host_zeb_test SOURCES ${CMAKE_SOURCE_DIR}/host/zeb_e2e_test.cc LABELS e2e)
add_dependencies(host_zeb_test zeb ProcessorZEB_2425_x64)
include(${CMAKE_SOURCE_DIR}/host/explain/tests.cmake)
