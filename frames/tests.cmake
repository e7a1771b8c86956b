# The frame grouping on the built plug-in: the same rows at every thread
# count and chunk size, also under ThreadSanitizer (label "concurrency").
if(NOT TARGET zeb_frames)
  return()
endif()
zeb_test(frame_grouping_test SOURCES ${CMAKE_SOURCE_DIR}/frames/frame_grouping_test.cc
  LIBS zeb_frames LABELS unit concurrency)
add_dependencies(frame_grouping_test ProcessorZEB_2425_x64 zeb_sample_key sample_tables)
# LeakSanitizer's tracer crashes (signal 11) reading the main thread's
# thread-local storage at this test's exit, after every case has passed;
# leaks are still looked for, through every root but that storage.
if(ZEB_SANITIZE MATCHES "address")
  set_property(TEST frame_grouping_test APPEND PROPERTY ENVIRONMENT "LSAN_OPTIONS=use_tls=0")
endif()
