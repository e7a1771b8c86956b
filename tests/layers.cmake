# The order of the rooms (cmake/rooms.cmake, checked by
# cmake/include_layers.cmake) over the whole tree and its README, and the
# checker itself on small trees, each with one kind of fault that it must
# name. Plain build only: nothing here is compiled.
set(_zeb_layers_script ${CMAKE_SOURCE_DIR}/cmake/include_layers.cmake)
add_test(NAME include_layers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${_zeb_layers_script})
# Passes only when the README's table was read and matched, too.
set_tests_properties(include_layers PROPERTIES LABELS "unit;nosanitize"
  PASS_REGULAR_EXPRESSION "README.md's Layout table lists the rooms in that order")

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

# case|what the checker must say of the Layout table in
# tests/fixtures/layers/readme/README.md, where each row has a fault of its
# own; the table under a later heading is not read.
set(_zeb_layers_readme_cases
  "order|README.md:10: the row of `refdata/` stands where cmake/rooms.cmake has `records/`"
  "uses_too_many|README.md:11: the \"may use\" of `records/` has `refdata/` too many: cmake/rooms.cmake lets it use `base/`"
  "no_room|README.md:12: `misc/` is no room of cmake/rooms.cmake"
  "unreadable_use|README.md:13: `validation/` may use \"the records\", which is neither a folder in backticks"
  "shared_row|README.md:14: the room \"`bench/`, `fuzz/`\" is not one folder in backticks: give each room a row of its own"
  "uses_lacking|README.md:15: the \"may use\" of `rules/` lacks `records/`: cmake/rooms.cmake lets it use `base/`, `records/`, `refdata/`"
  "every_room_before|README.md:16: the \"may use\" of `modes/` has `plugin/include/` too many"
  "missing_row|README.md: the Layout table has no row of `plugin/`")
foreach(case IN LISTS _zeb_layers_readme_cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 expected)
  add_test(NAME include_layers_readme_${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/fixtures/layers/readme
      -P ${_zeb_layers_script})
  set_tests_properties(include_layers_readme_${name} PROPERTIES
    LABELS "unit;nosanitize" PASS_REGULAR_EXPRESSION "${expected}" FAIL_REGULAR_EXPRESSION "nowhere/")
endforeach()

# The one formatter (.clang-format) over the whole tree, and the check
# itself on a small tree: it names the file that is not formatted, and
# neither the formatted one nor the generated one.
set(_zeb_format_script ${CMAKE_SOURCE_DIR}/cmake/format.cmake)
add_test(NAME format
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${_zeb_format_script})
add_test(NAME format_names_the_unformatted
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/fixtures/format/mixed
    -P ${_zeb_format_script})
set_tests_properties(format PROPERTIES LABELS "unit;nosanitize")
set_tests_properties(format_names_the_unformatted PROPERTIES LABELS "unit;nosanitize"
  PASS_REGULAR_EXPRESSION "1 file\\(s\\) not formatted as .clang-format says.*unformatted\\.cc"
  FAIL_REGULAR_EXPRESSION "formatted\\.h|generated\\.inc")
