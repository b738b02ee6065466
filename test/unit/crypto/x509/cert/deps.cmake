# The certificate corpus: each expected.txt names its certificates.
tessarn_require_vectors(x509/expected.txt pkits/expected.txt)
