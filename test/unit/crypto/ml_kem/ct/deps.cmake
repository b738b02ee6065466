# Under memcheck, a branch or memory index that depends on the private key,
# the decrypted message or the encapsulation entropy fails the run.
tessarn_ct_harness()
# The positive control: the marked key material must reach the shared
# secret, so branching on the result is reported.
tessarn_ct_harness_control()
