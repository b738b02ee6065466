# The configuration tests reach the library's internal objects, read the
# certificates made by certtool (test/certs, linked beside the test
# binaries) and use GnuTLS as the second source of group and scheme code
# points.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl ${CMAKE_SOURCE_DIR}/ssl/config)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SSL_CONFIG_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::SSL_CONFIG_TEST_GNUTLS)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/test/certs ${CMAKE_BINARY_DIR}/test/certs SYMBOLIC)
foreach(f root-ca.pem int-ca.pem rsa-leaf.pem rsa-leaf.key p256-leaf.pem p256-leaf.key
          rsa-chain.pem rsa-leaf.der rsa-leaf-key.der ffdhe2048.pem root-ca-2.pem)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/test/certs/${f})
    message(FATAL_ERROR "test certificate test/certs/${f} is missing")
  endif()
endforeach()
