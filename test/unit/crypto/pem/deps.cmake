# Nettle's MD5, AES and triple DES recompute the legacy PEM encryption;
# Botan 2 writes and reads PEM, PKCS#8 and SubjectPublicKeyInfo beside us;
# the test codec provider supplies a key type with PEM decoders; the PVK
# fixture supplies the PVK key derivation and RC4 (over Nettle).
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "the PEM tests need Botan 2's static library (libbotan-2-dev)")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec/codec_provider.cc
                                ${CMAKE_SOURCE_DIR}/test/fixtures/pvk/pvk_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec
                                            ${CMAKE_SOURCE_DIR}/test/fixtures/pvk
                                            ${CMAKE_SOURCE_DIR}/crypto/pem)
tessarn_require_vectors(x509/botan_rsa2048_ca.der x509/botan_rsa2048_ee.der
                        crl/certtool_p256.der)
tessarn_require_vectors(
    pem-rfc7468/rfc7468-s5-1-certificate.pem pem-rfc7468/rfc7468-s5-2-certificate.pem
    pem-rfc7468/rfc7468-s6-1-x509-crl.pem pem-rfc7468/rfc7468-s7-1-certificate-request.pem
    pem-rfc7468/rfc7468-s8-1-pkcs7.pem pem-rfc7468/rfc7468-s9-1-cms.pem
    pem-rfc7468/rfc7468-s10-1-private-key.pem pem-rfc7468/rfc7468-s11-1-encrypted-private-key.pem
    pem-rfc7468/rfc7468-s12-1-attribute-certificate.pem pem-rfc7468/rfc7468-s13-1-public-key.pem)
