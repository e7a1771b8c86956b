zeb_test(records_test SOURCES ${CMAKE_SOURCE_DIR}/records/field_record_test.cc)
