#!/usr/bin/env bash
# Regenerates the certificate requests of test/vectors/x509_req/ made by
# GnuTLS certtool --generate-request: RSA, ECDSA P-256 and Ed25519 keys,
# with and without a challenge password and extension request. The keys
# (keys/q_*.key) are made once when missing; Ed25519 and the fixed
# templates make those requests reproducible, the RSA-PSS-free RSA and ECDSA
# ones are re-signed on each run.
#   scripts/x509_req/requests.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509_req
keys=$here/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
for spec in "rsa:--key-type rsa --bits 2048" "ec:--key-type ecdsa --curve secp256r1" "ed:--key-type ed25519"; do
  k=${spec%%:*}
  [ -f "$keys/q_$k.key" ] ||
    certtool --generate-privkey ${spec#*:} --outder --outfile "$keys/q_$k.key" >/dev/null 2>&1
done
printf 'cn = "request plain"\n' >"$tmp/plain.tmpl"
printf 'cn = "request full"\norganization = "Tessarn tests"\nchallenge_password = "a secret"\ndns_name = "req.example"\nsigning_key\n' >"$tmp/full.tmpl"
for k in rsa ec ed; do
  for t in plain full; do
    certtool --generate-request --inder --load-privkey "$keys/q_$k.key" --template "$tmp/$t.tmpl" \
      --outder --outfile "$out/certtool_${k}_$t.der" >/dev/null 2>&1
  done
done
echo "wrote $(ls "$out"/certtool_*.der | wc -l) requests to $out"

# Requests made by Botan 2's static library (without its TPM module).
build=${1:-$root/build}
cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_req" "$here/botan_req.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread
"$tmp/botan_req" "$out"
echo "wrote $(ls "$out"/botan_*.der | wc -l) Botan requests to $out"
