# The Debian packages of this build (cmake/install.cmake): made, listed,
# unpacked into a scratch root and checked there, the installed zeb against
# the build tree's. Changes nothing on the machine. Plain build only.
zeb_test(debian_packages COMMAND ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
  LABELS e2e package nosanitize)
set_tests_properties(debian_packages PROPERTIES TIMEOUT 300)
