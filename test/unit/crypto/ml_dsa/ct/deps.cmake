# Under memcheck, a branch or memory index that depends on the private
# vectors, the signing seed or the mask fails the run.
tessarn_ct_harness()
# The positive control: a routine that branches on its (here secret) input
# must be flagged. Its run counts memcheck's reports itself.
tessarn_ct_harness_control()
