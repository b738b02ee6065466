# Botan 2 (static archive) reads the keys the legacy encoders write, and
# writes keys for the legacy decoders.
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/unit/crypto/evp/legacy)
tessarn_require_vectors(wycheproof/rsa_pkcs1_2048_sig_gen_test.json)
tessarn_require_vectors(wycheproof/x25519_asn_test.json)
