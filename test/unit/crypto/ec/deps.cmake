# Nettle (hogweed, with GMP) and Botan 2 (static archive) are the independent
# references for scalar products on the prime curves they offer.
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/ecdh_secp224r1_ecpoint_test.json
    wycheproof/ecdh_secp256r1_ecpoint_test.json
    wycheproof/ecdh_secp384r1_ecpoint_test.json
    wycheproof/ecdh_secp521r1_ecpoint_test.json
    wycheproof/ec_prime_order_curves_test.json
    wycheproof/ecdh_secp224r1_test.json
    wycheproof/ecdh_secp256r1_test.json
    wycheproof/ecdh_secp384r1_test.json
    wycheproof/ecdh_secp521r1_test.json
    wycheproof/ecdh_secp256k1_test.json
    wycheproof/ecdh_brainpoolP224r1_test.json
    wycheproof/ecdh_brainpoolP256r1_test.json
    wycheproof/ecdh_brainpoolP320r1_test.json
    wycheproof/ecdh_brainpoolP384r1_test.json
    wycheproof/ecdh_brainpoolP512r1_test.json
    wycheproof/ecdh_sect283k1_test.json
    wycheproof/ecdh_sect283r1_test.json
    wycheproof/ecdh_sect409k1_test.json
    wycheproof/ecdh_sect409r1_test.json
    wycheproof/ecdh_sect571k1_test.json
    wycheproof/ecdh_sect571r1_test.json)
