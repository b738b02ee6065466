# The certificates and the requests GnuTLS made for them are in
# test/vectors/ocsp/ (scripts/ocsp/regenerate.sh); Nettle's SHA-256 checks
# the hashes of the SHA-256 identifiers.
tessarn_require_vectors(ocsp/ca.der ocsp/leaf.der ocsp/ec_ca.der ocsp/ec_leaf.der
                        ocsp/req_sha1.der ocsp/req_sha256.der ocsp/req_ec_sha1_nonce.der
                        ocsp/req_ec_sha256.der)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
