# The certificate corpus; Nettle's SHA-1 is the reference for the key
# identifier hash.
tessarn_require_vectors(x509/expected.txt pkits/expected.txt x509/ext/leaf.der)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
