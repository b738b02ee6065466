# Under memcheck, a hash block function that branches on or indexes memory
# by secret data fails the run.
tessarn_ct_harness()
