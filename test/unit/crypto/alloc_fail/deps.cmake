# The digest and cipher cases run over the small provider of the EVP tests.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/unit/crypto/evp/test_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/unit/crypto/evp)
