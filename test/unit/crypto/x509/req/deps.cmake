# Requests made by certtool and Botan 2 (scripts/x509_req/requests.sh); Nettle signs
# the SPKAC records the tests assemble.
tessarn_require_vectors(x509_req/README.md x509_req/certtool_rsa_plain.der
                        x509_req/certtool_ec_full.der x509_req/certtool_ed_full.der
                        x509_req/botan_rsa_full.der x509_req/botan_ed25519_plain.der)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
