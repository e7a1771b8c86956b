zeb_test(records_test SOURCES ${CMAKE_SOURCE_DIR}/records/field_record_test.cc)
zeb_test(records_text_map_test SOURCES ${CMAKE_SOURCE_DIR}/records/text_map_test.cc)
zeb_test(records_field_definitions SOURCES ${CMAKE_SOURCE_DIR}/records/field_definitions_test.cc)
