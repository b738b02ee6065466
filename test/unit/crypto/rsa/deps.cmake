include(${CMAKE_SOURCE_DIR}/test/support/wycheproof_rsa.cmake)
# GMP makes the keys and is the oracle of the raw operations; Nettle's
# SHA-256 and HMAC are the oracle of MGF1 and of the implicit-rejection key.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP PkgConfig::NETTLE)
tessarn_require_vectors(
    ${TESSARN_WYCHEPROOF_RSA_OAEP_VECTORS}
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json
    gnutls/rsa_pss_sha256_salt32_pkcs8.der
    wycheproof/rsa_pkcs1_1024_sig_gen_test.json
    wycheproof/rsa_pkcs1_1536_sig_gen_test.json
    wycheproof/rsa_pkcs1_2048_sig_gen_test.json
    wycheproof/rsa_pkcs1_3072_sig_gen_test.json
    wycheproof/rsa_pkcs1_4096_sig_gen_test.json
    wycheproof/rsa_pss_2048_sha1_mgf1_20_params_test.json
    wycheproof/rsa_pss_2048_sha1_mgf1_20_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_0_params_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_0_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_32_params_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json
    wycheproof/rsa_pss_2048_sha256_mgf1sha1_20_test.json
    wycheproof/rsa_pss_2048_sha384_mgf1_48_test.json
    wycheproof/rsa_pss_2048_sha512_224_mgf1_28_test.json
    wycheproof/rsa_pss_2048_sha512_256_mgf1_32_test.json
    wycheproof/rsa_pss_2048_sha512_mgf1sha256_32_params_test.json
    wycheproof/rsa_pss_3072_sha256_mgf1_32_params_test.json
    wycheproof/rsa_pss_3072_sha256_mgf1_32_test.json
    wycheproof/rsa_pss_4096_sha256_mgf1_32_test.json
    wycheproof/rsa_pss_4096_sha384_mgf1_48_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_32_params_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_32_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_64_params_test.json
    wycheproof/rsa_pss_4096_sha512_mgf1_64_test.json
    wycheproof/rsa_pss_misc_params_test.json
    wycheproof/rsa_pss_misc_test.json
    wycheproof/rsa_signature_2048_sha224_test.json
    wycheproof/rsa_signature_2048_sha256_test.json
    wycheproof/rsa_signature_2048_sha384_test.json
    wycheproof/rsa_signature_2048_sha3_224_test.json
    wycheproof/rsa_signature_2048_sha3_256_test.json
    wycheproof/rsa_signature_2048_sha3_384_test.json
    wycheproof/rsa_signature_2048_sha3_512_test.json
    wycheproof/rsa_signature_2048_sha512_224_test.json
    wycheproof/rsa_signature_2048_sha512_256_test.json
    wycheproof/rsa_signature_2048_sha512_test.json
    wycheproof/rsa_signature_3072_sha256_test.json
    wycheproof/rsa_signature_3072_sha384_test.json
    wycheproof/rsa_signature_3072_sha3_256_test.json
    wycheproof/rsa_signature_3072_sha3_384_test.json
    wycheproof/rsa_signature_3072_sha3_512_test.json
    wycheproof/rsa_signature_3072_sha512_256_test.json
    wycheproof/rsa_signature_3072_sha512_test.json
    wycheproof/rsa_signature_4096_sha256_test.json
    wycheproof/rsa_signature_4096_sha384_test.json
    wycheproof/rsa_signature_4096_sha512_256_test.json
    wycheproof/rsa_signature_4096_sha512_test.json
    wycheproof/rsa_signature_8192_sha256_test.json
    wycheproof/rsa_signature_8192_sha384_test.json
    wycheproof/rsa_signature_8192_sha512_test.json)
# libgcrypt and Botan 2 (static archive) decrypt our OAEP ciphertexts and
# encrypt for us; Nettle does the same for PKCS#1 v1.5.
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
