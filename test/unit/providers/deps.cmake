# Nettle is the independent reference for the digests on random inputs.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

tessarn_require_vectors(
    wycheproof/hmac_sha1_test.json
    wycheproof/hmac_sha224_test.json
    wycheproof/hmac_sha256_test.json
    wycheproof/hmac_sha384_test.json
    wycheproof/hmac_sha512_test.json
    wycheproof/hmac_sha512_224_test.json
    wycheproof/hmac_sha512_256_test.json
    wycheproof/hmac_sha3_224_test.json
    wycheproof/hmac_sha3_256_test.json
    wycheproof/hmac_sha3_384_test.json
    wycheproof/hmac_sha3_512_test.json
    wycheproof/hmac_sm3_test.json)
