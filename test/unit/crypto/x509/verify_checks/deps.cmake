# Small certtool chains and certtool's verdicts on them
# (scripts/x509_verify/checks_regenerate.sh).
tessarn_require_vectors(x509_verify/checks/certtool.txt x509_verify/checks/root.der
                        x509_verify/checks/leaf.der)
