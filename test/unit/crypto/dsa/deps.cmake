# The Wycheproof DSA groups give the domain parameters of the key tests and
# the verification cases.
tessarn_require_vectors(
    wycheproof/dsa_2048_224_sha224_test.json
    wycheproof/dsa_2048_224_sha224_p1363_test.json
    wycheproof/dsa_2048_224_sha256_test.json
    wycheproof/dsa_2048_224_sha256_p1363_test.json
    wycheproof/dsa_2048_256_sha256_test.json
    wycheproof/dsa_2048_256_sha256_p1363_test.json
    wycheproof/dsa_3072_256_sha256_test.json
    wycheproof/dsa_3072_256_sha256_p1363_test.json)
# GMP is the oracle of the public values.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
# libgcrypt and Botan 2 (static archive) are the independent peers of the
# cross-checks.
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(gnutls/dsa_2048.der gnutls/dsa_2048_spki.der)
