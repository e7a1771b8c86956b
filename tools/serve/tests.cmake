# zeb serve: its access rules; the built zeb serving on the loopback address
# (API, limits, token, 64 clients at once); and the spell editor in headless
# Chromium. The server and browser tests run once, in the plain build.
zeb_test(tools_serve_access_policy_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/access_policy_test.cc LIBS zeb_tools)
zeb_test(tools_serve_batch_runs_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/batch_runs_test.cc LIBS zeb_tools)
zeb_test(tools_serve_batch_outcome_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/batch_outcome_test.cc
  ${CMAKE_SOURCE_DIR}/tools/serve/batch_upload_options_test.cc LIBS zeb_tools)
# The HTTP transport in-process: also under the sanitizers, and under
# ThreadSanitizer for its I/O threads and pool.
zeb_test(tools_serve_http_server_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/http_server_test.cc
  LIBS zeb_tools LABELS unit concurrency)
zeb_test(tools_serve_e2e_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/serve_e2e_test.cc
  LIBS zeb_tools zeb_serve_child PkgConfig::CPP_HTTPLIB LABELS e2e nosanitize)
add_dependencies(tools_serve_e2e_test zeb ProcessorZEB_2425_x64)
set_tests_properties(tools_serve_e2e_test PROPERTIES TIMEOUT 300)
add_test(NAME tools_serve_browser_test
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/serve/browser_test.py
          --zeb $<TARGET_FILE:zeb> --tables ${CMAKE_BINARY_DIR}/sample-tables/
          --source ${CMAKE_SOURCE_DIR} --screenshots ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(tools_serve_browser_test PROPERTIES LABELS "e2e;nosanitize;browser" TIMEOUT 300)
# The API in-process: also under the sanitizers, and under ThreadSanitizer
# for grouping and explaining at once.
zeb_test(tools_serve_workbench_api_test SOURCES ${CMAKE_SOURCE_DIR}/tools/serve/workbench_api_test.cc
  LIBS zeb_tools LABELS unit concurrency)
add_dependencies(tools_serve_workbench_api_test ProcessorZEB_2425_x64)
