cmake_minimum_required(VERSION 3.20)

# The order of the rooms (folders) and what each may include, checked over
# every #include "..." line of the tree:
#   cmake -DSOURCE_DIR=<tree> -P cmake/include_layers.cmake
# Fails, naming each edge, when a file includes a room its own may not use,
# another room's private file (a .cc or .inc), or a file the tree does not
# have. The README's Layout section says the same in words.

# Rooms from the bottom up: NAME PATH USES... Each room may use only rooms
# listed before it; a room's test files (*_test.cc) may also use every room
# before theirs, and testing/.
set(_rooms
  "base       base/"
  "api        plugin/include/"
  "records    records/         base"
  "refdata    refdata/         base records"
  "validation validation/      base records refdata"
  "rules      rules/           base records refdata"
  "modes      modes/           base records refdata validation rules"
  "plugin     plugin/          base records refdata validation rules modes api"
  "client     client/          base api refdata"
  "rows       rows/            base api client"
  "batch      batch/           base api client rows"
  "tools      tools/           base api records refdata validation rules modes plugin client rows batch"
  "python     python/module/   base api plugin client rows tools"
  "workload   workload/        base records refdata client"
  "testing    testing/         base api records refdata validation rules modes plugin client"
  "bench      bench/           base api records refdata validation rules modes plugin client testing"
  "fuzz       fuzz/            base api records refdata validation rules modes plugin testing"
  "data       data/sample/     base api records refdata validation rules modes plugin testing"
  "tests      tests/           base api records refdata validation rules modes plugin client rows batch tools testing")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "give -DSOURCE_DIR=<the tree to check>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(_names "")
foreach(row IN LISTS _rooms)
  string(REGEX REPLACE " +" ";" row "${row}")
  list(POP_FRONT row name path)
  foreach(used IN LISTS row)
    if(NOT used IN_LIST _names)
      message(FATAL_ERROR "the order is wrong: ${name} uses ${used}, which is not below it")
    endif()
  endforeach()
  set(_below_${name} "${_names}")
  list(APPEND _names ${name})
  set(_path_${name} "${path}")
  set(_uses_${name} "${row}")
endforeach()

# The room of a path relative to the tree: the longest matching folder.
function(_room_of relative out)
  set(best "")
  set(best_length 0)
  foreach(name IN LISTS _names)
    string(LENGTH "${_path_${name}}" length)
    string(SUBSTRING "${relative}" 0 ${length} head)
    if(head STREQUAL _path_${name} AND length GREATER best_length)
      set(best ${name})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.inc")
list(FILTER _files EXCLUDE REGEX "^(build[^/]*|python/build|tests/fixtures|\\.git)/")
list(SORT _files)

set(_faults "")
set(_edges 0)
foreach(file IN LISTS _files)
  _room_of("${file}" room)
  if(room STREQUAL "")
    list(APPEND _faults "${file}: lies in no room of the order")
    continue()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" written "${line}")
    # As the compiler looks: beside the file, then the include folders.
    set(target "")
    foreach(candidate "${dir}/${written}" "${written}" "plugin/include/${written}")
      cmake_path(SET candidate NORMALIZE "${candidate}")
      if(NOT candidate MATCHES "^\\.\\./" AND EXISTS "${SOURCE_DIR}/${candidate}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${candidate}")
        set(target "${candidate}")
        break()
      endif()
    endforeach()
    if(target STREQUAL "")
      list(APPEND _faults "${file}: includes \"${written}\", which is no file of the tree")
      continue()
    endif()
    math(EXPR _edges "${_edges} + 1")
    _room_of("${target}" used)
    get_filename_component(target_dir "${target}" DIRECTORY)
    if(target MATCHES "\\.(cc|c|inc)$" AND NOT target_dir STREQUAL dir)
      list(APPEND _faults "${file}: includes \"${written}\", a file private to ${target_dir}/")
    elseif(used STREQUAL room OR used IN_LIST _uses_${room})
    elseif(file MATCHES "_test\\.cc$" AND (used IN_LIST _below_${room} OR used STREQUAL "testing"))
    elseif(used STREQUAL "")
      list(APPEND _faults "${file}: includes \"${written}\", which lies in no room of the order")
    else()
      list(APPEND _faults "${file}: includes \"${written}\": ${room} may not use ${used}")
    endif()
  endforeach()
endforeach()

list(LENGTH _faults _count)
if(_count GREATER 0)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "${_count} include(s) against the order of the rooms:\n${_text}")
endif()
list(LENGTH _files _file_count)
message(STATUS "${_edges} includes of ${_file_count} files keep the order of the rooms")
