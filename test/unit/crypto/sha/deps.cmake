target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

tessarn_require_vectors(
    wycheproof/hmac_sha1_test.json
    wycheproof/hmac_sha224_test.json
    wycheproof/hmac_sha256_test.json
    wycheproof/hmac_sha384_test.json
    wycheproof/hmac_sha512_test.json
    wycheproof/hmac_sha512_224_test.json
    wycheproof/hmac_sha512_256_test.json)
