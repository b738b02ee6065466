# The tests reach the record layer's and the DTLS state's internal objects;
# Nettle's AES and ChaCha20 are the references of the record-number masks.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
# The DTLS pairs use the certtool certificates of test/certs.
target_compile_definitions(${tname} PRIVATE DTLS_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
tessarn_require_vectors(quic/rfc9001-appendix-a.json)
