# .xlsx output: the sheet's row limit and the cells a workbook cannot hold;
# the workbook read back with openpyxl against the CSV of the same run (the
# rest of zeb group is tested from tools/tests.cmake).
zeb_test(batch_xlsx_output_test SOURCES ${CMAKE_SOURCE_DIR}/batch/xlsx_output_test.cc LIBS zeb_batch)
if(ZEB_XLSX)
  # Debian's Python, which has python3-openpyxl (scripts/setup installs it).
  zeb_test(batch_xlsx_readback_test
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/batch/xlsx_readback_test.py ${CMAKE_BINARY_DIR}/zeb
    LABELS e2e)
endif()
# The run report printed to PDF in headless Chromium, its text read back with
# poppler's pdftotext: every row of every table is on the pages. Once, in the
# plain build.
add_test(NAME batch_report_print_test
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/batch/report_print_test.py
          --zeb $<TARGET_FILE:zeb> --tables ${CMAKE_BINARY_DIR}/sample-tables/
          --source ${CMAKE_SOURCE_DIR})
set_tests_properties(batch_report_print_test PROPERTIES LABELS "e2e;nosanitize;browser" TIMEOUT 300)
# A summary read back and summaries added up.
zeb_test(batch_summary_merge_test SOURCES ${CMAKE_SOURCE_DIR}/batch/summary_merge_test.cc LIBS zeb_batch)
