#!/bin/sh
# Stands in for ldd in the test of the dependency check: reports the real
# libraries of "$1" plus a TPM library, which the check must reject.
ldd "$1" || exit
printf '\tlibtspi.so.1 => /usr/lib/x86_64-linux-gnu/libtspi.so.1 (0x00007f0000000000)\n'
