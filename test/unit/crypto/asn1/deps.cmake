include(${CMAKE_SOURCE_DIR}/test/support/wycheproof_rsa.cmake)
tessarn_require_vectors(
    wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/dsa_2048_224_sha224_test.json)
# PKCS#8 keys of the private-key information round trip.
tessarn_require_vectors(
    ${TESSARN_WYCHEPROOF_RSA_OAEP_VECTORS}
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json
    wycheproof/rsa_pkcs1_1024_sig_gen_test.json
    wycheproof/rsa_pkcs1_1536_sig_gen_test.json
    wycheproof/rsa_pkcs1_2048_sig_gen_test.json
    wycheproof/rsa_pkcs1_3072_sig_gen_test.json
    wycheproof/rsa_pkcs1_4096_sig_gen_test.json
    wycheproof/x25519_asn_test.json
    wycheproof/x448_asn_test.json)
# The signed item of the signature-parameter checks.
tessarn_require_vectors(x509/certtool_rsa2048_ca.der)
