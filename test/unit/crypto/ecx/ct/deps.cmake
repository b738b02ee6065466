# Under memcheck, a branch or memory index that depends on a private key,
# a signing nonce or a secret scalar fails the run.
tessarn_ct_harness()
# The positive control: a recoding that branches on a secret must be
# flagged. Its run counts memcheck's reports itself, so no exit code is
# asked for.
tessarn_ct_harness_control()
