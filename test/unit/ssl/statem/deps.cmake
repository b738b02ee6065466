# The tests reach the state machine's internal objects, use the
# maybe-retry test BIO and read the RFC 8448 traces and certtool
# certificates.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl
                           ${CMAKE_SOURCE_DIR}/test/unit/ssl/handshake)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
tessarn_require_vectors(rfc8448/rfc8448-s3-simple-1-rtt-handshake.json
                        rfc8448/rfc8448-s5-helloretryrequest.json)
target_compile_definitions(${tname} PRIVATE HS_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
