#!/usr/bin/env bash
# Regenerates test/vectors/x509_store/: key pairs with their certificates
# (for the private-key check) and the elliptic-curve chains of the Suite B
# checks, all made by GnuTLS certtool. Keys are fresh on every run, so every
# file changes; the other corpus folders are left alone.
#   scripts/x509_corpus/store_regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509_store
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.pem

key() { # name, key options: a key in PEM (the type-specific form)
  certtool --generate-privkey $2 --no-text --outfile "$out/$1.key.pem" >/dev/null 2>&1
}
tmpl() { # name, common name, extra lines
  printf 'cn = "%s"\norganization = "Tessarn Store Test"\nserial = %s\nexpiration_days = 3650\n%s\n' \
    "$2" "$RANDOM" "$3" >"$tmp/$1.tmpl"
}
ca() { # name, hash, common name
  tmpl "$1" "$3" $'ca\ncert_signing_key\ncrl_signing_key'
  certtool --generate-self-signed --no-text --hash "$2" --load-privkey "$out/$1.key.pem" --template "$tmp/$1.tmpl" \
    --outfile "$out/$1.cert.pem" >/dev/null 2>&1
}
ee() { # name, issuer, hash, common name
  tmpl "$1" "$4" $'signing_key\ntls_www_server'
  certtool --generate-certificate --no-text --hash "$3" --load-privkey "$out/$1.key.pem" \
    --load-ca-certificate "$out/$2.cert.pem" --load-ca-privkey "$out/$2.key.pem" \
    --template "$tmp/$1.tmpl" --outfile "$out/$1.cert.pem" >/dev/null 2>&1
}

# Key pairs of the private-key check, and a second RSA key that matches
# no certificate.
key rsa "--key-type rsa --bits 2048"
key rsa_other "--key-type rsa --bits 2048"
key p256 "--key-type ecdsa --curve secp256r1"
ca rsa sha256 "Store RSA Root"
ca p256 sha256 "Store P-256 Root"

# Suite B: a P-384 root signing a P-256 end entity with SHA-384, and a
# P-256 root signing a P-384 end entity with SHA-256.
key p384_root "--key-type ecdsa --curve secp384r1"
key p256_leaf "--key-type ecdsa --curve secp256r1"
ca p384_root sha384 "Suite B P-384 Root"
ee p256_leaf p384_root sha384 "suiteb-p256.store.example"
key p256_root "--key-type ecdsa --curve secp256r1"
key p384_leaf "--key-type ecdsa --curve secp384r1"
ca p256_root sha256 "Suite B P-256 Root"
ee p384_leaf p256_root sha256 "suiteb-p384.store.example"
echo "x509 store corpus: $(ls "$out"/*.pem | wc -l) files in $out"
