# The order of the rooms (cmake/include_layers.cmake) over the whole tree,
# and the checker itself on small trees, each with one kind of fault that it
# must name. Plain build only: nothing here is compiled.
set(_zeb_layers_script ${CMAKE_SOURCE_DIR}/cmake/include_layers.cmake)
add_test(NAME include_layers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${_zeb_layers_script})
set_tests_properties(include_layers PROPERTIES LABELS "unit;nosanitize")

# case|what the checker must say (every case's tree is tests/fixtures/layers/<case>/)
set(_zeb_layers_cases
  "clean|[0-9]+ includes of 12 files keep the order of the rooms"
  "upward|base/arena.h: includes \"records/record.h\": base may not use records"
  "sideways|rules/rule.h: includes \"validation/check.h\": rules may not use validation"
  "test_upward|refdata/store_test.cc: includes \"modes/mode.h\": refdata may not use modes"
  "private_file|rules/rule.h: includes \"refdata/tables.inc\", a file private to refdata/"
  "missing_file|records/record.h: includes \"records/gone.h\", which is no file of the tree"
  "no_room|misc/tool.cc: lies in no room of the order")
foreach(case IN LISTS _zeb_layers_cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 expected)
  add_test(NAME include_layers_${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/fixtures/layers/${name}
      -P ${_zeb_layers_script})
  # The output decides, not the exit status: a fault case passes only when it
  # names its fault.
  set_tests_properties(include_layers_${name} PROPERTIES
    LABELS "unit;nosanitize" PASS_REGULAR_EXPRESSION "${expected}")
endforeach()
