# Build options, warnings and sanitizers, in one place.
option(ZEB_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(ZEB_BUILD_BENCHMARKS "Build the benchmarks" OFF)
option(ZEB_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
set(ZEB_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")

function(zeb_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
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

# Registers a GoogleTest executable with CTest.
#   zeb_test(NAME SOURCES a_test.cc ... [LABELS unit ...] [LIBS ...])
function(zeb_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT ZT_LABELS)
    set(ZT_LABELS unit)
  endif()
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE zeb_plugin zeb_testing GTest::gtest_main ${ZT_LIBS})
  zeb_target_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${ZT_LABELS}")
  if("concurrency" IN_LIST ZT_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZEB_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

# One folder's library of the grouping engine (base/ to plugin/): static,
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
endfunction()
