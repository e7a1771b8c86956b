# The sample set, checked from its enciphered build output.
zeb_test(sample_data SOURCES ${CMAKE_SOURCE_DIR}/data/sample/sample_data_test.cc)
add_dependencies(sample_data sample_tables)

# The workload generator that made the sample spells (its sources are built
# into the test, so it runs without the benchmark build).
zeb_test(workload_generator SOURCES
  ${CMAKE_SOURCE_DIR}/bench/workload_generator_test.cc
  ${CMAKE_SOURCE_DIR}/bench/workload_spells.cc
  ${CMAKE_SOURCE_DIR}/bench/workload_synthetic.cc
  ${CMAKE_SOURCE_DIR}/bench/workload_tables.cc)
