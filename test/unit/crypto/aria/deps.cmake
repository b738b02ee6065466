# Botan (through its C interface) is the independent reference on random
# data: libgcrypt and Nettle offer no ARIA here.
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/aria_wrap_test.json
    wycheproof/aria_kwp_test.json)
