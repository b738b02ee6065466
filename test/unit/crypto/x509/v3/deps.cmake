# Certificates with alternative names and certtool's verdicts on them.
tessarn_require_vectors(x509_names/verdicts.txt)
