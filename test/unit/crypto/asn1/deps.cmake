tessarn_require_vectors(
    wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/dsa_2048_224_sha224_test.json)
