# libsodium and Nettle check Ed25519, Nettle and libgcrypt Ed448 (libgcrypt
# also its contexts and the prehashed instance).
if(NOT TARGET PkgConfig::SODIUM)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM PkgConfig::NETTLE ${GCRYPT_LIB})
tessarn_require_vectors(
    wycheproof/ed25519_test.json
    wycheproof/ed448_test.json)
