zeb_test(modes_dominance SOURCES ${CMAKE_SOURCE_DIR}/modes/dominance_test.cc)
zeb_test(modes_processor SOURCES ${CMAKE_SOURCE_DIR}/modes/mode_processor_test.cc)
zeb_test(modes_apc SOURCES ${CMAKE_SOURCE_DIR}/modes/apc_processor_test.cc)
zeb_test(modes_nac SOURCES ${CMAKE_SOURCE_DIR}/modes/nac_processor_test.cc)
