tessarn_require_vectors(
    wycheproof/x25519_asn_test.json
    wycheproof/x448_asn_test.json)
