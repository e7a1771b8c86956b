# The zeb host: unit tests of its parts (the whole program is tested from
# tools/tests.cmake).
zeb_test(host_csv_test SOURCES ${CMAKE_SOURCE_DIR}/host/csv_test.cc LIBS zeb_host)
