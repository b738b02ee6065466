# GMP, libgcrypt and Nettle are independent peers of the fixed keys: a DH
# public value, an SM2 point, the P-256 point blobs.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::GMP PkgConfig::NETTLE ${GCRYPT_LIB})
tessarn_require_vectors(
    acvp/ML-DSA-keyGen-FIPS204.json
    acvp/ML-KEM-keyGen-FIPS203.json
    acvp/SLH-DSA-keyGen-FIPS205.json
    gnutls_keyinfo/dsa1024.txt
    gnutls_keyinfo/ffdhe2048.txt
    gnutls_keyinfo/p256.txt
    gnutls_keyinfo/rsa1024.txt
    gnutls_keyinfo/rsa512.txt
    rfc5114/RFC5114.txt
    wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json)
