# The Windows build, cross-compiled with cmake/mingw-w64.cmake.
#
# The libraries the tree uses there are header-only (Boost's unordered maps
# and lexical_cast, RapidJSON, CLI11), so the build machine's Debian headers
# serve: they are linked into a folder of their own, which is all the cross
# compiler sees of /usr/include (the Linux C headers beside them must stay
# out of its way).
set(ZEB_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/windows-headers)
foreach(_zeb_dir boost rapidjson CLI)
  if(NOT EXISTS /usr/include/${_zeb_dir})
    message(FATAL_ERROR "the Windows build needs /usr/include/${_zeb_dir} (scripts/setup installs it)")
  endif()
  file(MAKE_DIRECTORY ${ZEB_WINDOWS_HEADERS})
  file(CREATE_LINK /usr/include/${_zeb_dir} ${ZEB_WINDOWS_HEADERS}/${_zeb_dir} SYMBOLIC)
endforeach()
set(Boost_INCLUDE_DIRS ${ZEB_WINDOWS_HEADERS})
set(RAPIDJSON_INCLUDE_DIR ${ZEB_WINDOWS_HEADERS})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ZEB_WINDOWS_HEADERS})

# The runtimes linked in statically: libgcc, libstdc++ and winpthreads, so
# that the DLL and zeb.exe load with Windows' own DLLs alone (the C runtime
# is Windows' msvcrt.dll, which every Windows has).
add_link_options(-static -static-libgcc -static-libstdc++)
# zeb.exe's threads get the stack Linux gives them (8 MiB; MinGW-w64 sets 2).
add_link_options(-Wl,--stack,8388608)
# Release programs without their symbol tables.
add_link_options($<$<CONFIG:Release>:-s>)

# The sample tables are enciphered by the build machine's own zeb-tables
# (ZEB_HOST_TABLES_TOOL, from a Linux build), as a Windows program cannot
# run during the build.
set(ZEB_HOST_TABLES_TOOL "" CACHE FILEPATH "A Linux zeb-tables, to encipher the sample tables with")

# What the Windows build leaves out: the tests, benchmarks and fuzzers run on
# Linux (the Windows stage of the tests runs the Windows programs under Wine).
set(ZEB_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(ZEB_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
set(ZEB_BUILD_FUZZERS OFF CACHE BOOL "" FORCE)
# The rooms not built for Windows: the Python package's, the workload
# generator and what only the tests use.
set(ZEB_WINDOWS_LEFT_OUT frames python workload testing bench fuzz tests)
