zeb_test(validation_field_definitions SOURCES ${CMAKE_SOURCE_DIR}/validation/field_definitions_test.cc)
zeb_test(validation_episode_validator SOURCES ${CMAKE_SOURCE_DIR}/validation/episode_validator_test.cc)
