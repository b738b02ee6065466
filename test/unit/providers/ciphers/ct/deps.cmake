# Under memcheck, record decryption that branches on or indexes memory by
# the padding length or the MAC position fails the run.
tessarn_ct_harness()
