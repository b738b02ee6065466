# Nettle (hogweed, with GMP), libgcrypt and Botan 2 (static archive) are the
# independent peers of the cross-checks; the DER-form Wycheproof ECDSA files
# give the verification answers.
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP ${GCRYPT_LIB}
                      tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/ecdsa_brainpoolP224r1_sha224_test.json
    wycheproof/ecdsa_brainpoolP224r1_sha3_224_test.json
    wycheproof/ecdsa_brainpoolP256r1_sha256_test.json
    wycheproof/ecdsa_brainpoolP256r1_sha3_256_test.json
    wycheproof/ecdsa_brainpoolP320r1_sha384_test.json
    wycheproof/ecdsa_brainpoolP320r1_sha3_384_test.json
    wycheproof/ecdsa_brainpoolP384r1_sha384_test.json
    wycheproof/ecdsa_brainpoolP384r1_sha3_384_test.json
    wycheproof/ecdsa_brainpoolP512r1_sha3_512_test.json
    wycheproof/ecdsa_brainpoolP512r1_sha512_test.json
    wycheproof/ecdsa_secp160k1_sha256_test.json
    wycheproof/ecdsa_secp160r1_sha256_test.json
    wycheproof/ecdsa_secp160r2_sha256_test.json
    wycheproof/ecdsa_secp192k1_sha256_test.json
    wycheproof/ecdsa_secp192r1_sha256_test.json
    wycheproof/ecdsa_secp224k1_sha224_test.json
    wycheproof/ecdsa_secp224k1_sha256_test.json
    wycheproof/ecdsa_secp224r1_sha224_test.json
    wycheproof/ecdsa_secp224r1_sha256_test.json
    wycheproof/ecdsa_secp224r1_sha3_224_test.json
    wycheproof/ecdsa_secp224r1_sha3_256_test.json
    wycheproof/ecdsa_secp224r1_sha3_512_test.json
    wycheproof/ecdsa_secp224r1_sha512_test.json
    wycheproof/ecdsa_secp224r1_shake128_test.json
    wycheproof/ecdsa_secp256k1_sha256_test.json
    wycheproof/ecdsa_secp256k1_sha3_256_test.json
    wycheproof/ecdsa_secp256k1_sha3_512_test.json
    wycheproof/ecdsa_secp256k1_sha512_test.json
    wycheproof/ecdsa_secp256k1_shake128_test.json
    wycheproof/ecdsa_secp256k1_shake256_test.json
    wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/ecdsa_secp256r1_sha3_256_test.json
    wycheproof/ecdsa_secp256r1_sha3_512_test.json
    wycheproof/ecdsa_secp256r1_sha512_test.json
    wycheproof/ecdsa_secp256r1_shake128_test.json
    wycheproof/ecdsa_secp384r1_sha256_test.json
    wycheproof/ecdsa_secp384r1_sha384_test.json
    wycheproof/ecdsa_secp384r1_sha3_384_test.json
    wycheproof/ecdsa_secp384r1_sha3_512_test.json
    wycheproof/ecdsa_secp384r1_sha512_test.json
    wycheproof/ecdsa_secp384r1_shake256_test.json
    wycheproof/ecdsa_secp521r1_sha3_512_test.json
    wycheproof/ecdsa_secp521r1_sha512_test.json
    wycheproof/ecdsa_secp521r1_shake256_test.json
)
