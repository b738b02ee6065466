# libgcrypt's OCB is the independent reference for random parameters.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB})
