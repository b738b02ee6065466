# Keys and their PrivateKeyInfo and SubjectPublicKeyInfo written by GnuTLS
# certtool (scripts/key_encode/regenerate.sh).
tessarn_require_vectors(
    key_encode/rsa2048.p8.der key_encode/rsa2048.spki.der
    key_encode/dsa2048.p8.der key_encode/dsa2048.spki.der
    key_encode/p256.p8.der key_encode/p256.spki.der
    key_encode/p384.p8.der key_encode/p384.spki.der
    key_encode/ed25519.p8.der key_encode/ed25519.spki.der
    key_encode/x25519.p8.der key_encode/x25519.spki.der
    key_encode/ed448.p8.der key_encode/ed448.spki.der
    key_encode/x448.p8.der key_encode/x448.spki.der
    gnutls/rsa_pss_sha256_salt32_pkcs8.der)
# Botan 2 (static archive) reads what the encoders write and writes
# encrypted PKCS#8 for our reader.
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/rsa_signature_2048_sha256_test.json wycheproof/rsa_signature_3072_sha384_test.json
    wycheproof/rsa_signature_4096_sha512_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json wycheproof/rsa_pss_misc_params_test.json
    wycheproof/dsa_2048_224_sha224_test.json wycheproof/dsa_3072_256_sha256_test.json
    wycheproof/ecdsa_secp224r1_sha224_test.json wycheproof/ecdsa_secp256r1_sha256_test.json
    wycheproof/ecdsa_secp384r1_sha384_test.json wycheproof/ecdsa_secp521r1_sha512_test.json
    wycheproof/ed25519_test.json wycheproof/ed448_test.json wycheproof/mldsa_44_verify_test.json
    wycheproof/mldsa_65_verify_test.json wycheproof/mldsa_87_verify_test.json
    wycheproof/rsa_pkcs1_2048_test.json wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json
    wycheproof/rsa_oaep_misc_test.json)
