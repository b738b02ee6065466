target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

tessarn_require_vectors(
    wycheproof/hmac_sm3_test.json)
