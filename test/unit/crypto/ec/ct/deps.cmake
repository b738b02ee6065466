# Under memcheck, a branch or memory index that depends on the ladder's
# scalar fails the run.
tessarn_ct_harness()
