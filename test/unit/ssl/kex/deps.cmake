# The key-exchange tests reach the library's internal objects (the
# connection's SRP state, its cipher and method) and read the RFC 5054 vector.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
tessarn_require_vectors(srp/rfc5054-srp.json)
# GnuTLS decrypts the RSA-wrapped premaster the client writes, and reads the
# certtool keys (test/certs).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KEX_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::KEX_TEST_GNUTLS)
target_compile_definitions(${tname} PRIVATE KEX_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# GMP wraps crafted RSA blocks with the server's public key; Wycheproof's
# invalid P-256 points.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_require_vectors(wycheproof/ecdh_secp256r1_ecpoint_test.json)
