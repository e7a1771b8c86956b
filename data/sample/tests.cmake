# The sample set, checked from its enciphered build output.
zeb_test(sample_data SOURCES ${CMAKE_SOURCE_DIR}/data/sample/sample_data_test.cc)
add_dependencies(sample_data sample_tables)
