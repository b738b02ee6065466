# The PKITS certificates and CRLs; the tests read every file of both
# folders. The unit tests of the CRL selection reach the step interface.
tessarn_require_vectors(pkits/certs/TrustAnchorRootCertificate.crt pkits/crls/TrustAnchorRootCRL.crl
                        pkits/crls/deltaCRLCA1deltaCRL.crl)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/x509)
tessarn_require_vectors(x509_revocation/root.der x509_revocation/inter.der
                        x509_revocation/leaf.der x509_revocation/keys/root.key
                        x509_revocation/keys/inter.key x509_revocation/root_crl.der
                        x509_revocation/root_crl_revoked.der x509_revocation/inter_crl.der
                        x509_revocation/inter_crl_revoked.der x509_revocation/inter_crl_later.der
                        x509_revocation/inter_crl_expired.der)
