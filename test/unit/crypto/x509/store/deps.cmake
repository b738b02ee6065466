# The certificate corpus, the key pairs and Suite B chains of this folder,
# and the CRLs whose issuers are corpus CAs.
tessarn_require_vectors(x509/expected.txt pkits/expected.txt crl/certtool_p256.der
                        crl/certtool_rsa2048.der x509_store/rsa.cert.pem x509_store/rsa.key.pem
                        x509_store/rsa_other.key.pem x509_store/p256.cert.pem
                        x509_store/p256.key.pem x509_store/p384_root.cert.pem
                        x509_store/p256_leaf.cert.pem x509_store/p256_root.cert.pem
                        x509_store/p384_leaf.cert.pem)
# The test data loaders of the test framework.
target_link_libraries(${tname} PRIVATE tessarn_testutil)
# A store loader for the store-URI lookup comes from a test provider; the
# decoders that turn its DER into certificates come from the codec provider.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec/codec_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec)
