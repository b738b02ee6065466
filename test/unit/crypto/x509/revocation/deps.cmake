# The PKITS certificates and CRLs; the tests read every file of both
# folders. The unit tests of the CRL selection reach the step interface.
tessarn_require_vectors(pkits/certs/TrustAnchorRootCertificate.crt pkits/crls/TrustAnchorRootCRL.crl
                        pkits/crls/deltaCRLCA1deltaCRL.crl)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/x509)
