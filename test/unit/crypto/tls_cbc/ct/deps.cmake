# Under memcheck, a branch or memory index that depends on the padding, the
# MAC position or the record's data length fails the run.
tessarn_ct_harness()
