# Fault injection on the table files, on processors of their own.
zeb_test(fault_injection_test SOURCES ${CMAKE_SOURCE_DIR}/tests/fault_injection_test.cc LABELS e2e)

# `zeb group` on a few hundred sample spells under valgrind's memcheck. The
# sanitizer builds skip it (label nosanitize): their runtimes and valgrind's
# do not mix.
find_program(ZEB_VALGRIND valgrind)
if(NOT ZEB_VALGRIND)
  set(ZEB_VALGRIND valgrind)  # scripts/setup installs it; the test fails without
endif()
add_test(NAME valgrind_group
  COMMAND ${CMAKE_COMMAND}
    -DVALGRIND=${ZEB_VALGRIND}
    -DZEB=$<TARGET_FILE:zeb>
    -DSPELLS=${CMAKE_SOURCE_DIR}/data/sample/spells.jsonl
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/valgrind_group
    -DCOUNT=300
    -P ${CMAKE_SOURCE_DIR}/tests/valgrind_group.cmake)
set_tests_properties(valgrind_group PROPERTIES LABELS "valgrind;nosanitize")
