# The frame grouping on the built plug-in: the same rows at every thread
# count and chunk size, also under ThreadSanitizer (label "concurrency").
if(NOT TARGET zeb_frames)
  return()
endif()
zeb_test(frame_grouping_test SOURCES ${CMAKE_SOURCE_DIR}/frames/frame_grouping_test.cc
  LIBS zeb_frames LABELS unit concurrency)
add_dependencies(frame_grouping_test ProcessorZEB_2425_x64 zeb_sample_key sample_tables)
