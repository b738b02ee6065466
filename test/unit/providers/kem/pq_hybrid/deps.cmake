# The classic halves of the hybrid groups are recomputed with libsodium
# (X25519), Nettle (P-256, X448) and Botan 2 (P-384).
if(NOT SODIUM_FOUND OR NOT NETTLE_FOUND OR NOT GMP_FOUND OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libsodium, Nettle, GMP and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM PkgConfig::NETTLE PkgConfig::GMP
                      tessarn_botan_static)
tessarn_require_vectors(acvp/ML-KEM-keyGen-FIPS203.json)
