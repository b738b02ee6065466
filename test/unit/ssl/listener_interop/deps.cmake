# gnutls-cli --udp (GnuTLS's client program, an independent peer) against
# DTLSv1_listen and against one listener, through the interop harness's
# process runner, under the tests' GnuTLS policy.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl
                           ${CMAKE_SOURCE_DIR}/ssl/dtls)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE LSNI_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs"
                           LSNI_GNUTLS_POLICY="${CMAKE_SOURCE_DIR}/test/interop/gnutls-policy.conf")
# The 32-client row (a FULL_ case) also runs when the tree is configured
# with TESSARN_FULL_INTEROP=1.
if("$ENV{TESSARN_FULL_INTEROP}" STREQUAL "1" AND NOT TESSARN_FULL_TESTS AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_full COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.FULL_*")
  set_tests_properties(${tname}_full PROPERTIES LABELS "unit;tls;interop;full" TIMEOUT 600
                                               ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
endif()
