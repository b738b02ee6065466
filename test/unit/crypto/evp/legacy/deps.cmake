# Wycheproof keys of every family for the legacy codecs.
tessarn_require_vectors(
    wycheproof/rsa_signature_2048_sha256_test.json
    wycheproof/rsa_signature_3072_sha384_test.json
    wycheproof/rsa_signature_4096_sha512_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_64_params_test.json
    wycheproof/rsa_pss_misc_params_test.json
    wycheproof/rsa_pkcs1_1024_sig_gen_test.json
    wycheproof/rsa_pkcs1_2048_sig_gen_test.json
    wycheproof/rsa_pkcs1_4096_sig_gen_test.json)
tessarn_require_vectors(
    wycheproof/dsa_2048_224_sha224_test.json
    wycheproof/dsa_2048_224_sha256_test.json
    wycheproof/dsa_2048_256_sha256_test.json
    wycheproof/dsa_3072_256_sha256_test.json)
tessarn_require_vectors(
    wycheproof/x25519_asn_test.json
    wycheproof/x448_asn_test.json)
tessarn_require_vectors(
    wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/ecdsa_secp384r1_sha384_test.json
    wycheproof/ecdsa_secp521r1_sha512_test.json
    wycheproof/ecdsa_brainpoolP256r1_sha256_test.json
    wycheproof/ecdsa_secp256k1_sha256_test.json)
# The translation tests reach the table's rows through the library's own
# header of them.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/evp)
