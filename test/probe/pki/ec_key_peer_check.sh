#!/bin/sh
# The P-256, P-384 and P-521 private keys probe_ec_generation writes in PEM
# must load in GnuTLS certtool --key-info, as keys of the right curve.
# Usage: ec_key_peer_check.sh <probe_ec_generation>
set -u
if ! command -v certtool >/dev/null 2>&1; then
    echo "certtool (GnuTLS) not found"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
PROBE_EC_WRITE_DIR=$dir "$1" >/dev/null 2>&1 || { echo "probe_ec_generation failed"; exit 1; }
rc=0
for c in 256 384 521; do
    if ! certtool --key-info --infile "$dir/P-$c.pem" > "$dir/info" 2>&1 \
        || ! grep -qi "^curve:[[:space:]]*SECP${c}R1" "$dir/info"; then
        echo "P-$c: not accepted"; cat "$dir/info"; rc=1
    else
        echo "P-$c: accepted"
    fi
done
exit $rc
