# The run report printed to PDF in headless Chromium, its text read back with
# poppler's pdftotext: every row of every table is on the pages. Once, in the
# plain build.
add_test(NAME batch_report_print_test
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/batch/report_print_test.py
          --zeb $<TARGET_FILE:zeb> --tables ${CMAKE_BINARY_DIR}/sample-tables/
          --source ${CMAKE_SOURCE_DIR})
set_tests_properties(batch_report_print_test PROPERTIES LABELS "e2e;nosanitize;browser" TIMEOUT 300)
