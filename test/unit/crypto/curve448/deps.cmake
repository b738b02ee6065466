# Nettle as the oracle of X448 and Ed448, GMP of the field; libgcrypt's EdDSA as a second
# for Ed448 (contexts and the pre-hashed variant included).
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP ${GCRYPT_LIB})

tessarn_require_vectors(
    wycheproof/x448_test.json
    wycheproof/ed448_test.json)

