#!/usr/bin/env bash
# Regenerates test/vectors/x509/ext/: certificates made by GnuTLS certtool
# from the templates in templates/ext/, whose extensions the extension tests
# build again from equivalent configuration lines and compare byte for byte.
# The Ed25519 keys in keys/ are fixed (made once when missing), and so are
# the templates' serials and dates: Ed25519 signatures are deterministic,
# so a run reproduces the same files. The rest of the corpus is not touched.
# botan_ext.txt holds what Botan 2's extension encoders write for the
# extensions certtool has no template field for.
#   scripts/x509_corpus/ext_regenerate.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509/ext
keys=$here/keys
T=$here/templates/ext
build=${1:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
for k in root sub leaf; do
  [ -f "$keys/ext_$k.key" ] ||
    certtool --generate-privkey --key-type ed25519 --outder --outfile "$keys/ext_$k.key" >/dev/null 2>&1
done
certtool --generate-self-signed --inder --load-privkey "$keys/ext_root.key" --template "$T/root.tmpl" \
  --outder --outfile "$out/root.der" >/dev/null 2>&1
certtool --generate-certificate --load-privkey "$keys/ext_sub.key" \
  --load-ca-certificate "$out/root.der" --inder --load-ca-privkey "$keys/ext_root.key" \
  --template "$T/sub.tmpl" --outder --outfile "$out/sub.der" >/dev/null 2>&1
certtool --generate-certificate --load-privkey "$keys/ext_leaf.key" \
  --load-ca-certificate "$out/sub.der" --inder --load-ca-privkey "$keys/ext_sub.key" \
  --template "$T/leaf.tmpl" --outder --outfile "$out/leaf.der" >/dev/null 2>&1
cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_ext" "$here/botan_ext.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread
"$tmp/botan_ext" >"$out/botan_ext.txt"
echo "wrote $(ls "$out"/*.der | wc -l) certificates to $out"
