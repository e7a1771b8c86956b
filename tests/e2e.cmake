# End-to-end tests: each loads the built plug-in with dlopen, like a host.
zeb_test(plugin_unprepared_test SOURCES ${CMAKE_SOURCE_DIR}/tests/plugin_unprepared_test.cc LABELS e2e)
zeb_test(plugin_prepared_test SOURCES ${CMAKE_SOURCE_DIR}/tests/plugin_prepared_test.cc LABELS e2e concurrency)
# Reads the binary itself; sanitizer builds add their own runtime symbols.
zeb_test(plugin_symbols_test SOURCES ${CMAKE_SOURCE_DIR}/tests/plugin_symbols_test.cc LABELS e2e nosanitize)
foreach(t plugin_unprepared_test plugin_prepared_test plugin_symbols_test)
  add_dependencies(${t} ProcessorZEB_2425_x64)
endforeach()

add_executable(c_host ${CMAKE_SOURCE_DIR}/tests/c_host.c)
target_include_directories(c_host PRIVATE ${CMAKE_SOURCE_DIR}/plugin/include)
target_link_libraries(c_host PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(c_host PRIVATE -Wall -Wextra -std=c11)
add_dependencies(c_host ProcessorZEB_2425_x64)
add_test(NAME c_host COMMAND c_host $<TARGET_FILE:ProcessorZEB_2425_x64>)
set_tests_properties(c_host PROPERTIES LABELS e2e)
# A PostgreSQL server of its own, out of it with COPY ... TO STDOUT, through
# zeb group, and back with COPY ... FROM STDIN. Starts a server: plain build
# only.
add_test(NAME postgres_pipeline
  COMMAND ${CMAKE_SOURCE_DIR}/tests/postgres_pipeline.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(postgres_pipeline PROPERTIES LABELS "e2e;nosanitize" TIMEOUT 180)
