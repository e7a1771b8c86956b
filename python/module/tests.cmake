# The frame grouping's C++ core on the built plug-in: the same rows at every
# thread count, also under ThreadSanitizer (label "concurrency").
zeb_test(python_frame_grouping_test SOURCES ${CMAKE_SOURCE_DIR}/python/module/frame_grouping_test.cc
  LIBS zeb_python_core LABELS unit concurrency)
add_dependencies(python_frame_grouping_test ProcessorZEB_2425_x64 zeb_sample_key sample_tables)
