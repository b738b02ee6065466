# Botan 2 (static archive) is the independent peer of the SM2 signature and
# ciphertext checks.
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
