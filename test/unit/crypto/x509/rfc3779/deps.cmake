# Certificate chains with resource extensions made by certtool
# (scripts/x509_req/rfc3779.sh).
tessarn_require_vectors(rfc3779/README.md rfc3779/ta.der rfc3779/ta_inherit.der rfc3779/leaf_wide.der
                        rfc3779/leaf_noncanon.der rfc3779/leaf_deep.der
                        rfc3779/leaf_text.der)
