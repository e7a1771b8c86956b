# The CSV reader, the line reader and the mapping of a header's columns (the
# whole of zeb group is tested from tools/tests.cmake).
zeb_test(rows_csv_test SOURCES ${CMAKE_SOURCE_DIR}/rows/csv_test.cc LIBS zeb_rows)
