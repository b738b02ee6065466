#!/bin/sh
# The good response probe_ocsp builds must be accepted by GnuTLS ocsptool
# with the test root as the signer. Usage: ocsp_peer_check.sh <probe_ocsp>
set -u
if ! command -v ocsptool >/dev/null 2>&1; then
    echo "ocsptool (GnuTLS) not found"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
PROBE_OCSP_WRITE_DIR=$dir "$1" >/dev/null 2>&1 || { echo "probe_ocsp failed"; exit 1; }
[ -s "$dir/good.der" ] || { echo "no response written"; exit 1; }
ocsptool --verify-response --load-signer "$dir/root.pem" --infile "$dir/good.der" --inder
