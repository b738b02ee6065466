# Nettle's SHA-1 is the reference for the name hash; GnuTLS reads the names
# we encode.
pkg_check_modules(X509_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::X509_TEST_GNUTLS)
