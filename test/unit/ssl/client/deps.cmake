# The client tests reach the library's internal objects.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
# The replay of the RFC 8448 server flights.
tessarn_require_vectors(rfc8448/rfc8448-s3-simple-1-rtt-handshake.json
                        rfc8448/rfc8448-s5-helloretryrequest.json)
# The server certificate tests read the certificates of test/certs.
target_compile_definitions(${tname} PRIVATE CLNT_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
