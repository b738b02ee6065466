# gnutls-cli (GnuTLS's client program, an independent peer) against our
# server on loopback, run through the interop harness's process runner.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl)
target_compile_definitions(${tname} PRIVATE SRVI_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# The wide rows (FULL_ cases) also run when the tree is configured with
# TESSARN_FULL_INTEROP=1.
if("$ENV{TESSARN_FULL_INTEROP}" STREQUAL "1" AND NOT TESSARN_FULL_TESTS AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_full COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.FULL_*")
  set_tests_properties(${tname}_full PROPERTIES LABELS "unit;tls;interop;full" TIMEOUT 3000
                                               ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
endif()
# gnutls-cli runs under the tests' GnuTLS policy also when the binary is
# started by hand (the host's may disable finite-field DHE).
target_compile_definitions(${tname} PRIVATE SRVI_GNUTLS_POLICY="${CMAKE_SOURCE_DIR}/test/interop/gnutls-policy.conf")
# The wolfSSL client peer is built by test/interop when wolfSSL is installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SRVI_WOLFSSL QUIET wolfssl)
if(SRVI_WOLFSSL_FOUND)
  add_dependencies(${tname} wolfssl_peer)
endif()
