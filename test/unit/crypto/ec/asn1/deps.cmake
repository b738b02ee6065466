tessarn_require_vectors(
    ec/sec1_secp256r1.der ec/sec1_secp256r1.txt
    ec/sec1_secp384r1.der ec/sec1_secp384r1.txt
    ec/sec1_secp521r1.der ec/sec1_secp521r1.txt
    ec/p8_secp256r1.der ec/p8_secp256r1.txt
    ec/p8_secp384r1.der ec/p8_secp384r1.txt
    ec/p8_secp521r1.der ec/p8_secp521r1.txt
    ec/p8_explicit_secp256r1.der ec/p8_explicit_brainpool256r1.der
    ec/named_secp256r1.der ec/explicit_secp256r1.der
    ec/named_secp384r1.der ec/explicit_secp384r1.der
    ec/named_brainpool256r1.der ec/explicit_brainpool256r1.der
    ec/named_secp256k1.der ec/explicit_secp256k1.der)
tessarn_require_vectors(
    wycheproof/ecdh_secp224r1_test.json wycheproof/ecdh_secp256r1_test.json
    wycheproof/ecdh_secp384r1_test.json wycheproof/ecdh_secp521r1_test.json
    wycheproof/ecdh_secp256k1_test.json wycheproof/ecdh_brainpoolP256r1_test.json
    wycheproof/ecdh_brainpoolP512r1_test.json)
