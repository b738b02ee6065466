tessarn_ct_harness()
# The positive control: a routine that branches on a secret must be flagged.
# Its run counts memcheck's reports itself, so no exit code is asked for.
tessarn_ct_harness_control()
