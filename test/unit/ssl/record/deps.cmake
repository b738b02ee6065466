# The tests reach the record layer's internal objects and read the RFC 8448
# traces.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
tessarn_require_vectors(rfc8448/rfc8448-s3-simple-1-rtt-handshake.json
                        rfc8448/rfc8448-s4-resumed-0-rtt-handshake.json
                        rfc8448/rfc8448-s5-helloretryrequest.json)
# GnuTLS is the peer of the differential test.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SSL_RECORD_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::SSL_RECORD_TEST_GNUTLS)
