# Under memcheck, PKCS#1 v1.5 decryption (implicit rejection) and the TLS
# pre-master unwrap run through the provider with the decrypted block marked
# undefined where the key operation makes it: a branch or memory index
# derived from it fails the run. The positive control checks that the mark
# reaches the result (a branch on an explicit-rejection answer is flagged).
# GMP makes the key.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_ct_harness()
tessarn_ct_harness_control()
