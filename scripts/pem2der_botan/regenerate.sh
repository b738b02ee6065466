#!/usr/bin/env bash
# Regenerates test/vectors/botan_pem/: keys written by a small generator over
# Botan 2's static archive (botan_pem.cc), for the key-reader cross-checks.
# Keys are fresh on every run, so every file changes.
#   scripts/pem2der_botan/regenerate.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
out=$root/test/vectors/botan_pem
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_pem" "$here/botan_pem.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread
mkdir -p "$out"
rm -f "$out"/*.der "$out"/*.pem
"$tmp/botan_pem" "$out" "Tessarn-botan-pw"
