#!/usr/bin/env bash
# Regenerates test/vectors/botan_keys/: keys written by a small generator
# over Botan 2's static archive (PKCS#8 and SubjectPublicKeyInfo DER), with
# a signature over a fixed message or a derived secret per kind. Keys are
# fresh on every run, so every file changes.
#   scripts/der2key_botan/regenerate.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
out=$root/test/vectors/botan_keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_keys" "$here/botan_keys.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread
rm -f "$out"/*.der "$out"/*.sig "$out"/*.secret
mkdir -p "$out"
"$tmp/botan_keys" "$out"
