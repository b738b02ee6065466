# GMP is the oracle of the group constants, primality and exponentiation;
# Botan 2 (static archive) holds its own copy of the RFC 7919 and RFC 3526
# groups to compare with.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
tessarn_require_vectors(cavp/dsa/PQGVer.rsp)
