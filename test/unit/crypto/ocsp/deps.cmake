# The certificates, the requests GnuTLS made for them, the responses built
# here and ocsptool's verdicts on them are in test/vectors/ocsp/
# (scripts/ocsp/regenerate.sh); Nettle's SHA-256 checks
# the hashes of the SHA-256 identifiers.
tessarn_require_vectors(ocsp/keys/ca.key ocsp/keys/ca2.key ocsp/keys/leaf.key
                        ocsp/keys/resp.key ocsp/keys/resp_noeku.key ocsp/ca2.der ocsp/leaf2.der
                        ocsp/resp.der ocsp/resp_noeku.der ocsp/other_leaf.der
                        ocsp/ca.der ocsp/leaf.der ocsp/ec_ca.der ocsp/ec_leaf.der
                        ocsp/req_sha1.der ocsp/req_sha256.der ocsp/req_ec_sha1_nonce.der
                        ocsp/req_ec_sha256.der ocsp/expected.txt ocsp/resp_good.der
                        ocsp/resp_revoked.der ocsp/resp_unknown.der ocsp/resp_keyid.der
                        ocsp/resp_delegated.der ocsp/resp_delegated_keyid.der
                        ocsp/resp_delegated_noeku.der ocsp/resp_expired.der
                        ocsp/resp_notyet.der ocsp/resp_wrong_signer.der
                        ocsp/resp_wrong_cert.der ocsp/resp_ec_good.der)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
