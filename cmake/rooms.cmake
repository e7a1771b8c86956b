# The rooms (folders) of the tree from the bottom up, and what each may
# include: the one list of them. Read by
#   cmake/include_layers.cmake  checks every #include "..." line against it,
#                               and the README's Layout table;
#   CMakeLists.txt              adds each room's folder in this order, and
#                               names the engine's libraries;
#   tests/CMakeLists.txt        includes each room's tests.cmake;
#   Makefile                    the engine's sources, which the profile of
#                               the profile-guided build depends on (it reads
#                               the rows marked engine with awk: keep one row
#                               a line).
#
# Each row: NAME PATH PART USES... A room may use only rooms listed before it;
# a room's test files (*_test.cc) may also use every room before theirs, and
# testing/. PART is "engine" for the grouping engine, platform/ to plugin/, which
# the plug-in is built from; "host" for the programs over the plug-in and
# what they share; "test" for the tests, benchmarks, fuzzers, sample data
# and what they share.
set(ZEB_ROOMS
  "platform   platform/        engine"
  "base       base/            engine platform"
  "api        plugin/include/  engine"
  "records    records/         engine base"
  "refdata    refdata/         engine base platform records"
  "validation validation/      engine base records refdata"
  "rules      rules/           engine base platform records refdata"
  "modes      modes/           engine base platform records refdata validation rules"
  "plugin     plugin/          engine base platform records refdata validation rules modes api"
  "client     client/          host   base platform api refdata"
  "rows       rows/            host   base platform api client"
  "batch      batch/           host   base platform api client rows"
  "compare    compare/         host   base platform api client rows batch"
  "tools      tools/           host   base platform api records refdata validation rules modes plugin client rows batch compare"
  "frames     frames/          host   base api plugin client rows tools"
  "python     python/module/   host   base api plugin client rows compare tools frames"
  "workload   workload/        host   base records refdata client"
  "r          r/               host   base api plugin client rows tools frames"
  "testing    testing/         test   base platform api records refdata validation rules modes plugin client"
  "bench      bench/           test   base platform api records refdata validation rules modes plugin client testing"
  "fuzz       fuzz/            test   base platform api records refdata validation rules modes plugin testing"
  "data       data/sample/     test   base platform api records refdata validation rules modes plugin testing"
  "tests      tests/           test   base platform api records refdata validation rules modes plugin client rows batch compare tools testing")

# The list read into ZEB_ROOM_NAMES (in order), ZEB_ENGINE_ROOMS, and for
# each NAME: ZEB_ROOM_PATH_<NAME>, ZEB_ROOM_PART_<NAME>, ZEB_ROOM_USES_<NAME>.
set(ZEB_ROOM_NAMES "")
set(ZEB_ENGINE_ROOMS "")
foreach(_zeb_room IN LISTS ZEB_ROOMS)
  string(REGEX REPLACE " +" ";" _zeb_room "${_zeb_room}")
  list(POP_FRONT _zeb_room _zeb_room_name _zeb_room_path _zeb_room_part)
  list(APPEND ZEB_ROOM_NAMES ${_zeb_room_name})
  set(ZEB_ROOM_PATH_${_zeb_room_name} "${_zeb_room_path}")
  set(ZEB_ROOM_PART_${_zeb_room_name} "${_zeb_room_part}")
  set(ZEB_ROOM_USES_${_zeb_room_name} "${_zeb_room}")
  if(_zeb_room_part STREQUAL "engine")
    list(APPEND ZEB_ENGINE_ROOMS ${_zeb_room_name})
  endif()
endforeach()
unset(_zeb_room)
unset(_zeb_room_name)
unset(_zeb_room_path)
unset(_zeb_room_part)
