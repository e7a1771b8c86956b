zeb_test(refdata_encrypted_table_reader_test
  SOURCES ${CMAKE_SOURCE_DIR}/refdata/encrypted_table_reader_test.cc)
zeb_test(refdata_table_key_test SOURCES ${CMAKE_SOURCE_DIR}/refdata/table_key_test.cc)
zeb_test(refdata_table_codec_test SOURCES ${CMAKE_SOURCE_DIR}/refdata/table_codec_test.cc)
zeb_test(refdata_table_loaders_test SOURCES ${CMAKE_SOURCE_DIR}/refdata/table_loaders_test.cc)
zeb_test(refdata_rule_kind_test SOURCES ${CMAKE_SOURCE_DIR}/refdata/rule_kind_test.cc)
zeb_test(refdata_text_index_test SOURCES ${CMAKE_SOURCE_DIR}/refdata/text_index_test.cc)
