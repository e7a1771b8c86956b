# The workload generator that made the sample spells.
zeb_test(workload_generator SOURCES ${CMAKE_SOURCE_DIR}/workload/workload_generator_test.cc
  LIBS zeb_workload)
