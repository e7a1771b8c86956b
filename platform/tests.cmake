zeb_test(platform_test SOURCES ${CMAKE_SOURCE_DIR}/platform/platform_test.cc LABELS "unit;concurrency")
