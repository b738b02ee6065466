# The differential corpus: expected.txt names its chain files.
tessarn_require_vectors(x509_verify/diff/expected.txt x509_verify/diff/rsa_root.pem
                        x509_verify/diff/botan_p256_root.pem)
