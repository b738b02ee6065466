# The certificate corpus, what GnuTLS read from its usage extensions and
# the purpose certificates (scripts/x509_corpus/cache_regenerate.sh).
tessarn_require_vectors(x509/expected.txt pkits/expected.txt x509/cache/usage.txt
                        x509/cache/root.der x509/cache/v1.der)
