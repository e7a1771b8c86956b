# Build options, warnings and sanitizers, in one place.
option(ZEB_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(ZEB_BUILD_BENCHMARKS "Build the benchmarks" OFF)
option(ZEB_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
# zeb group's .xlsx output, written with libxlsxwriter; a build without it
# (the Windows one) refuses .xlsx and says so.
if(WIN32)
  option(ZEB_XLSX "Write .xlsx workbooks with libxlsxwriter" OFF)
else()
  option(ZEB_XLSX "Write .xlsx workbooks with libxlsxwriter" ON)
endif()
set(ZEB_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")
# Profile-guided optimisation of the engine and the plug-in (GCC only; see
# scripts/profile, which makes the profile): "generate" builds them counting
# what runs, into ZEB_PROFILE_DIR; "use" optimises them with the counts found
# there; empty builds them without.
set(ZEB_PROFILE "" CACHE STRING "Profile-guided optimisation: generate, use, or empty for none")
set(ZEB_PROFILE_DIR "${CMAKE_BINARY_DIR}/profile" CACHE PATH
  "Where ZEB_PROFILE=generate writes the counts and ZEB_PROFILE=use reads them")
if(ZEB_PROFILE AND NOT ZEB_PROFILE MATCHES "^(generate|use)$")
  message(FATAL_ERROR "ZEB_PROFILE must be generate, use or empty, not '${ZEB_PROFILE}'")
endif()
if(ZEB_PROFILE AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "ZEB_PROFILE needs GCC; ${CMAKE_CXX_COMPILER_ID} builds without it")
endif()
if(ZEB_PROFILE AND ZEB_SANITIZE)
  message(FATAL_ERROR "ZEB_PROFILE and ZEB_SANITIZE do not go together")
endif()
if(ZEB_PROFILE STREQUAL "use" AND NOT EXISTS ${ZEB_PROFILE_DIR}/.made)
  message(FATAL_ERROR "ZEB_PROFILE=use: no profile in ${ZEB_PROFILE_DIR}; "
    "scripts/profile makes one (make release does, when it is missing or older than an engine source)")
endif()

function(zeb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The ZEB_PROFILE flags of an engine library or the plug-in. The counts are
# named after each object's path below the build directory, so a profile
# made in one build directory serves another of the same build type.
function(zeb_target_profile target)
  if(ZEB_PROFILE STREQUAL "generate")
    # Atomic counts: the hosts that make the profile group on many threads.
    target_compile_options(${target} PRIVATE -fprofile-generate=${ZEB_PROFILE_DIR}
      -fprofile-update=atomic -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    target_link_options(${target} PUBLIC -fprofile-generate)
  elseif(ZEB_PROFILE STREQUAL "use")
    # Code that the profile never saw run is optimised as without one, not
    # for size: the training cannot reach every path a user's tables take.
    target_compile_options(${target} PRIVATE -fprofile-use=${ZEB_PROFILE_DIR}
      -fprofile-partial-training -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    # A profile made again changes how every object is optimised, not only
    # the objects whose sources changed: each is built again after it.
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} TARGET_DIRECTORY ${target} APPEND PROPERTY
      OBJECT_DEPENDS ${ZEB_PROFILE_DIR}/.made)
  endif()
endfunction()

if(ZEB_SANITIZE)
  set(_zeb_sanitize_flags "")
  foreach(s IN LISTS ZEB_SANITIZE)
    list(APPEND _zeb_sanitize_flags "-fsanitize=${s}")
  endforeach()
  list(APPEND _zeb_sanitize_flags -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_zeb_sanitize_flags})
  add_link_options(${_zeb_sanitize_flags})
endif()

# Registers a test with CTest: a GoogleTest executable built from SOURCES,
# or a COMMAND (a script and its arguments) run as it stands.
#   zeb_test(NAME SOURCES a_test.cc ... [LABELS unit ...] [LIBS ...])
#   zeb_test(NAME COMMAND script args ... [LABELS ...])
function(zeb_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LABELS;LIBS;COMMAND" ${ARGN})
  if(NOT ZT_LABELS)
    set(ZT_LABELS unit)
  endif()
  if(ZT_COMMAND)
    add_test(NAME ${name} COMMAND ${ZT_COMMAND})
  else()
    add_executable(${name} ${ZT_SOURCES})
    target_link_libraries(${name} PRIVATE zeb_plugin zeb_testing GTest::gtest_main ${ZT_LIBS})
    zeb_target_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ZT_LABELS}")
  if("concurrency" IN_LIST ZT_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZEB_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

# One folder's library of the grouping engine (platform/ to plugin/): static,
# with hidden visibility, since it is linked into the plug-in, which exports
# only what cmake/zeb_plugin.map names.
#   zeb_engine_library(NAME SOURCES a.cc ... [USES lower_library ...])
function(zeb_engine_library name)
  cmake_parse_arguments(ZL "" "" "SOURCES;USES" ${ARGN})
  add_library(${name} STATIC ${ZL_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC ${ZL_USES})
  zeb_target_warnings(${name})
  zeb_target_profile(${name})
endfunction()
