# The TLS 1.2 server tests reach the library's internal objects, drive pairs
# through the SSL test helpers and read the certtool certificates of
# test/certs and the Wycheproof points of test/vectors.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE S12_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs"
                                            S12_VECTORS_DIR="${CMAKE_SOURCE_DIR}/test/vectors")
