# zeb explain: its trail on small fixtures, and its response against the
# built plug-in's for every sample spell (and through the built zeb).
zeb_test(host_explain_test SOURCES ${CMAKE_SOURCE_DIR}/host/explain_test.cc LIBS zeb_host)
add_dependencies(host_explain_test ProcessorZEB_2425_x64 zeb)
