# GMP checks finite-field shared values; Nettle, libsodium and Botan 2 (static
# archive) compute ECDH, X25519, X448 and DH on random keys in both directions.
if(NOT TARGET tessarn_botan_static OR NOT SODIUM_FOUND)
  message(FATAL_ERROR "Botan 2 (static archive) and libsodium are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::GMP PkgConfig::NETTLE PkgConfig::SODIUM
                      tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/x25519_test.json
    wycheproof/x448_test.json
    wycheproof/ecdh_secp224r1_ecpoint_test.json
    wycheproof/ecdh_secp256r1_ecpoint_test.json
    wycheproof/ecdh_secp384r1_ecpoint_test.json
    wycheproof/ecdh_secp521r1_ecpoint_test.json)
