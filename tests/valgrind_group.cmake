# Groups the first COUNT sample spells with `zeb group` under valgrind's
# memcheck: any invalid access, use of uninitialised memory or definite or
# indirect leak fails the run.
#   cmake -DVALGRIND=... -DZEB=... -DSPELLS=... -DWORK_DIR=... -DCOUNT=n -P valgrind_group.cmake
foreach(var VALGRIND ZEB SPELLS WORK_DIR COUNT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "valgrind_group: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR})
set(input ${WORK_DIR}/spells.jsonl)
set(output ${WORK_DIR}/grouped.jsonl)
file(STRINGS ${SPELLS} lines LIMIT_COUNT ${COUNT})
list(LENGTH lines read)
if(NOT read EQUAL COUNT)
  message(FATAL_ERROR "valgrind_group: ${SPELLS} holds ${read} spells, fewer than ${COUNT}")
endif()
list(JOIN lines "\n" text)
file(WRITE ${input} "${text}\n")
file(REMOVE ${output})

execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet
          ${ZEB} group ${input} -o ${output} --quiet
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "valgrind_group: zeb group under memcheck exited with ${result}")
endif()

file(STRINGS ${output} grouped)
list(LENGTH grouped written)
if(NOT written EQUAL COUNT)
  message(FATAL_ERROR "valgrind_group: ${written} responses for ${COUNT} spells")
endif()
message(STATUS "valgrind_group: ${COUNT} spells grouped, no memory error, no leak")
