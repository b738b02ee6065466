# Nettle's SHA-1 is the reference for the CRL fingerprint; the CRLs and what
# certtool reads from them are in test/vectors/crl/.
tessarn_require_vectors(crl/expected.txt crl/botan_expected.txt crl/botan_p256.der
                        pkits/crls/GoodCACRL.crl)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
