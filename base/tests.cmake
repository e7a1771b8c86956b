zeb_test(base_blowfish_test SOURCES ${CMAKE_SOURCE_DIR}/base/blowfish_test.cc)
zeb_test(base_text_map_test SOURCES ${CMAKE_SOURCE_DIR}/base/text_map_test.cc)
zeb_test(base_json_escape_test SOURCES ${CMAKE_SOURCE_DIR}/base/json_escape_test.cc)
# The only test that links libcrypto: a second opinion on the cipher.
find_package(OpenSSL REQUIRED)
zeb_test(base_blowfish_openssl_test SOURCES ${CMAKE_SOURCE_DIR}/base/blowfish_openssl_test.cc
  LIBS OpenSSL::Crypto)
