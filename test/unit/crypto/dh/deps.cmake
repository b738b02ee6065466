# GMP is the oracle of the exponentiations; Botan 2's DH (static archive)
# and libgcrypt's gcry_mpi_powm agree on shared secrets with our keys.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(rfc5114/RFC5114.txt)
tessarn_require_vectors(gnutls/dh_params_2048.der gnutls/dh_ffdhe2048.der)
