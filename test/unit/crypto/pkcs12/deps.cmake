# PBMAC1 MAC values come from Nettle's PBKDF2 and HMAC.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
tessarn_require_vectors(
    pkits/pkcs12/AnyPolicyTest14EE.p12
    pkits/pkcs12/TrustAnchorRootCertificate.p12
    pkits/certs/AnyPolicyTest14EE.crt
    pkcs12/ca.pem
    pkcs12/ee.pem
    pkcs12/ee_ec.pem
    pkcs12/certtool_aes128_sha1.p12
    pkcs12/certtool_aes128_sha256.p12
    pkcs12/certtool_aes256_sha256.p12
    pkcs12/certtool_3des_sha1.p12
    pkcs12/certtool_3des_sha256.p12
    pkcs12/certtool_aes256_sha256_ec.p12
    pkcs12/certtool_rc2_40_sha1.p12
    pkcs12/certtool_empty_password.p12
    pkcs12/certtool_null_password.p12
    pkcs12/nss_default.p12
    pkcs12/nss_aes128_sha1.p12
    pkcs12/nss_3des.p12
    store_pkcs12/nomac.p12)
# A digest too long for the MAC key comes from the small provider of the EVP
# tests.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/unit/crypto/evp/test_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/unit/crypto/evp)
