# TLSA records made by danetool and the certificates they were made for
# (scripts/dane/regenerate.sh, scripts/x509_verify/checks_regenerate.sh).
tessarn_require_vectors(dane/tlsa.txt dane/selfsigned_expired.der dane/leaf.spki.der
                        dane/root.spki.der dane/ec_int.spki.der x509_verify/checks/leaf.der
                        x509_verify/checks/int.der x509_verify/checks/int_expired.der
                        x509_verify/checks/root.der x509_verify/checks/ec_leaf.der
                        x509_verify/checks/ec_int.der)
