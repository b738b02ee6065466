# Under memcheck, secret words are marked undefined, so any branch or memory
# index derived from them is reported.
tessarn_ct_harness()
# The positive control: a branch and a table read on a secret must be
# flagged.
tessarn_ct_harness_control()
