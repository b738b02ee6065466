# Under memcheck, a branch or memory index that depends on a private key,
# a signing nonce or a secret scalar fails the run.
tessarn_ct_harness()
