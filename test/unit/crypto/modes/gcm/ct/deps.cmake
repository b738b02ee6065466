# Under memcheck, the key, the data and the tags are marked undefined, so
# any branch or memory index derived from them is reported.
tessarn_ct_harness()
