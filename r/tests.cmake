# The R package's testthat tests, once, in the plain build: scripts/r-tests
# installs the package into <build>/r/library, linked with this build's
# libraries, and compares it with this build's zeb (skipped, saying so,
# without R).
if(ZEB_SANITIZE OR WIN32 OR ZEB_BUILD_FUZZERS)
  return()
endif()
add_test(NAME r_tests
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/r-tests ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(r_tests PROPERTIES
  LABELS "e2e;nosanitize" SKIP_RETURN_CODE 77 TIMEOUT 600)
