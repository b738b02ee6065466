# Under memcheck, an HMAC that branches on or indexes memory by its key or
# message fails the run.
tessarn_ct_harness()
