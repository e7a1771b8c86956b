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
