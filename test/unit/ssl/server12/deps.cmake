# The TLS 1.2 server tests reach the library's internal objects, drive pairs
# through the SSL test helpers and read the certtool certificates of
# test/certs and the Wycheproof points of test/vectors.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE S12_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs"
                                            S12_VECTORS_DIR="${CMAKE_SOURCE_DIR}/test/vectors")
# GnuTLS reads the certtool RSA key and holds the RFC 7919 prime; GMP wraps
# crafted RSA blocks with the server's public key.
find_package(PkgConfig REQUIRED)
pkg_check_modules(S12_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::S12_TEST_GNUTLS PkgConfig::GMP)
tessarn_require_vectors(wycheproof/ecdh_secp256r1_ecpoint_test.json)
