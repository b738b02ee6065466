# The decoder tests call one decoder's entries directly and read the
# providers' decoder tables.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/encode_decode
                                            ${CMAKE_SOURCE_DIR}/providers/encode_decode)
tessarn_require_vectors(
    wycheproof/rsa_signature_2048_sha256_test.json
    wycheproof/rsa_signature_3072_sha384_test.json
    wycheproof/rsa_signature_4096_sha512_test.json
    wycheproof/rsa_pss_2048_sha1_mgf1_20_params_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_0_params_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json
    wycheproof/rsa_pss_2048_sha512_mgf1sha256_32_params_test.json
    wycheproof/rsa_pss_3072_sha256_mgf1_32_params_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_32_params_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_64_params_test.json
    wycheproof/rsa_pss_misc_params_test.json
    wycheproof/dsa_2048_224_sha224_test.json
    wycheproof/dsa_2048_256_sha256_test.json
    wycheproof/dsa_3072_256_sha256_test.json
    wycheproof/ecdsa_secp224r1_sha224_test.json
    wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/ecdsa_secp384r1_sha384_test.json
    wycheproof/ecdsa_secp521r1_sha512_test.json
    wycheproof/ed25519_test.json
    wycheproof/ed448_test.json
    wycheproof/mldsa_44_verify_test.json
    wycheproof/mldsa_65_verify_test.json
    wycheproof/mldsa_87_verify_test.json
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json
    wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json
    wycheproof/rsa_oaep_misc_test.json
    wycheproof/x25519_asn_test.json
    wycheproof/x448_asn_test.json
    wycheproof/ecdh_secp224r1_test.json
    wycheproof/ecdh_secp256r1_test.json
    wycheproof/ecdh_secp384r1_test.json
    wycheproof/ecdh_secp521r1_test.json)
tessarn_require_vectors(
    botan_keys/rsa2048_p8.der botan_keys/rsa2048_spki.der botan_keys/rsa2048.sig
    botan_keys/rsapss2048_p8.der botan_keys/rsapss2048_spki.der botan_keys/rsapss2048.sig
    botan_keys/dsa2048_p8.der botan_keys/dsa2048_spki.der botan_keys/dsa2048.sig
    botan_keys/p256_p8.der botan_keys/p256_spki.der botan_keys/p256.sig
    botan_keys/p384_p8.der botan_keys/p384_spki.der botan_keys/p384.sig
    botan_keys/ed25519_p8.der botan_keys/ed25519_spki.der botan_keys/ed25519.sig
    botan_keys/x25519_a_p8.der botan_keys/x25519_a_spki.der botan_keys/x25519_b_p8.der
    botan_keys/x25519_b_spki.der botan_keys/x25519.secret
    botan_keys/ecdh_p256_a_p8.der botan_keys/ecdh_p256_a_spki.der botan_keys/ecdh_p256_b_p8.der
    botan_keys/ecdh_p256_b_spki.der botan_keys/ecdh_p256.secret)
