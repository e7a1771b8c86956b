# zeb diff: the comparison on outputs held as text, and the built zeb on
# the outputs of one fixture grouped with two table sets.
zeb_test(compare_output_diff_test SOURCES ${CMAKE_SOURCE_DIR}/compare/output_diff_test.cc
  LIBS zeb_compare)
zeb_test(compare_diff_e2e_test SOURCES ${CMAKE_SOURCE_DIR}/compare/diff_e2e_test.cc
  LIBS zeb_compare LABELS e2e)
add_dependencies(compare_diff_e2e_test zeb ProcessorZEB_2425_x64)
