zeb_test(plugin_processor_test SOURCES ${CMAKE_SOURCE_DIR}/plugin/processor_test.cc LABELS unit concurrency)
zeb_test(plugin_response_writer_test SOURCES ${CMAKE_SOURCE_DIR}/plugin/response_writer_test.cc LABELS unit)
zeb_test(plugin_request_reader_test SOURCES ${CMAKE_SOURCE_DIR}/plugin/request_reader_test.cc LABELS unit)
