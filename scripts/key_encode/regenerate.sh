#!/usr/bin/env bash
# Regenerates test/vectors/key_encode/: for each key type, a fresh key
# written by GnuTLS certtool as a plain PKCS#8 PrivateKeyInfo (<name>.p8.der)
# and as a SubjectPublicKeyInfo (<name>.spki.der). The key encoder tests load
# the PrivateKeyInfo and must write both files back byte for byte. Keys are
# fresh on every run, so every file changes.
#   scripts/key_encode/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/key_encode
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }

gen() {  # name, key-generation options
    local name=$1; shift
    certtool --generate-privkey "$@" --outfile "$tmp/$name.pem" >/dev/null 2>&1
    # An empty password gives an unencrypted PrivateKeyInfo.
    certtool --to-p8 --load-privkey "$tmp/$name.pem" --password "" --outder \
        --outfile "$out/$name.p8.der" >/dev/null 2>&1
    certtool --pubkey-info --load-privkey "$tmp/$name.pem" --outder \
        --outfile "$out/$name.spki.der" >/dev/null 2>&1
}

mkdir -p "$out"
gen rsa2048 --key-type rsa --bits 2048
gen dsa2048 --key-type dsa --bits 2048
gen p256 --key-type ecdsa --curve secp256r1
gen p384 --key-type ecdsa --curve secp384r1
gen ed25519 --key-type ed25519
gen x25519 --key-type x25519
gen ed448 --key-type ed448
gen x448 --key-type x448
ls -l "$out"
