#!/usr/bin/env bash
# Rewrites the real_* seeds of fuzz/corpus/decoder_chain_fuzz/ with fresh
# keys of every type, written by the legacy key methods (PrivateKeyInfo,
# SubjectPublicKeyInfo, the types' own structures) and by hand around the
# raw post-quantum keys.
#   scripts/der2key_seeds/regenerate.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --build "$build" --target tesscore_static >/dev/null
g++ -std=c++20 -O1 -I"$root/include" -I"$build/generated" -I"$root/test/support" \
    -I/usr/include -DTESSARN_TEST_VECTORS_DIR='"unused"' -o "$tmp/make_seeds" \
    "$here/make_seeds.cc" "$build/libtesscore.a" -lpthread -ldl
out=$root/fuzz/corpus/decoder_chain_fuzz
rm -f "$out"/real_*
"$tmp/make_seeds" "$out"
ls "$out"/real_* | wc -l
