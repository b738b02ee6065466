# The certificate corpus: each expected.txt names its certificates.
tessarn_require_vectors(x509/expected.txt pkits/expected.txt botan_keys/dsa2048_spki.der
                        botan_keys/p256_spki.der
                        pkits/certs/ValidDSAParameterInheritanceTest5EE.crt
                        pkits/certs/TrustAnchorRootCertificate.crt pkits/certs/GoodCACert.crt)
# A provider with a key manager and key decoders for the provider key path.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec/codec_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec)
