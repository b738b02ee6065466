# The PKITS certificates; the test reads every file of the folder.
tessarn_require_vectors(pkits/certs/TrustAnchorRootCertificate.crt
                        pkits/certs/ValidCertificatePathTest1EE.crt pkits/certs/GoodCACert.crt)
