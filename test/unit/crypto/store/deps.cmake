tessarn_require_vectors(x509/botan_rsa2048_ca.der crl/certtool_p256.der)
# The test codec provider supplies a key type whose PKCS#8 the decoders read.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec/codec_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec)
