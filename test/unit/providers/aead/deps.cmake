# Nettle and libsodium are the independent references for random messages.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::SODIUM)
tessarn_require_vectors(
    wycheproof/aes_gcm_test.json
    wycheproof/aes_ccm_test.json
    wycheproof/chacha20_poly1305_test.json)
