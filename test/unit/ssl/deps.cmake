# The tests reach the library's internal objects; GnuTLS is the second
# source for the suite table's code points.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SSL_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::SSL_TEST_GNUTLS)
tessarn_require_vectors(iana/tls-cipher-suites.csv ocsp/resp_good.der)
