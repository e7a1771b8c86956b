zeb_test(validation_episode_validator SOURCES ${CMAKE_SOURCE_DIR}/validation/episode_validator_test.cc)
