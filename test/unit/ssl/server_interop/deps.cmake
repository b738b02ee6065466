# gnutls-cli (GnuTLS's client program, an independent peer) against our
# server on loopback, run through the interop harness's process runner.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl)
target_compile_definitions(${tname} PRIVATE SRVI_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# The wolfSSL client peer is built by test/interop when wolfSSL is installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SRVI_WOLFSSL QUIET wolfssl)
if(SRVI_WOLFSSL_FOUND)
  add_dependencies(${tname} wolfssl_peer)
endif()
