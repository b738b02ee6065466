# Our client against the GnuTLS server peer (test/interop), run as a real
# process over loopback.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl)
# The peer is built by test/interop when GnuTLS is installed (the target may
# be defined after this folder).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CLIENT_INTEROP_GNUTLS QUIET gnutls)
if(CLIENT_INTEROP_GNUTLS_FOUND)
  add_dependencies(${tname} gnutls_peer)
endif()
pkg_check_modules(CLIENT_INTEROP_WOLFSSL QUIET wolfssl)
if(CLIENT_INTEROP_WOLFSSL_FOUND)
  add_dependencies(${tname} wolfssl_peer)
endif()
tessarn_require_vectors(ocsp/resp_good.der ocsp/ca.der)
# The wide rows (FULL_ cases) also run when the tree is configured with
# TESSARN_FULL_INTEROP=1.
if("$ENV{TESSARN_FULL_INTEROP}" STREQUAL "1" AND NOT TESSARN_FULL_TESTS AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_full COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.FULL_*")
  set_tests_properties(${tname}_full PROPERTIES LABELS "unit;tls;interop;full" TIMEOUT 3000
                                               ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
endif()
