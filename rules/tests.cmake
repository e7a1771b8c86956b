zeb_test(rules_lookup_test SOURCES ${CMAKE_SOURCE_DIR}/rules/code_to_group_lookup_test.cc)
zeb_test(rules_identifier_test SOURCES ${CMAKE_SOURCE_DIR}/rules/service_line_identifier_test.cc)
zeb_test(rules_allocation_test SOURCES ${CMAKE_SOURCE_DIR}/rules/rule_allocation_test.cc)
