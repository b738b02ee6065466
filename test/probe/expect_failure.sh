#!/bin/sh
# Runs a program that must fail: a zero exit, or output without the
# expected message, fails the test. Usage: expect_failure.sh <message> <program> [args]
msg=$1
shift
if out=$("$@" 2>&1); then
    echo "exited 0"
    exit 1
fi
printf '%s\n' "$out" | grep -F -- "$msg" >/dev/null && exit 0
echo "expected message missing: $msg"
printf '%s\n' "$out"
exit 1
