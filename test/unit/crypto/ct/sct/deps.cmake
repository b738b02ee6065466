# The certtool fixtures of scripts/ct/regenerate.sh; Nettle (with GMP) signs
# as the test logs and hashes the signed structures.
tessarn_require_vectors(ct/log_list.cnf ct/log_ids.txt ct/log_p256.key.der ct/log_rsa.key.der
                        ct/log_p256.spki.der ct/log_rsa.spki.der ct/ca.der ct/precert.der
                        ct/final.der ct/plain.der ct/final_sct_ext.hex)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP)
