#!/usr/bin/env bash
# Regenerates test/vectors/x509_revocation/: a three-certificate chain made
# by GnuTLS certtool (root, intermediate, leaf; RSA-2048, fixed dates and
# serials) and CRLs of the root and the intermediate made by make_crl.c over
# the GnuTLS library: empty ones, ones that revoke the chain's certificates
# and ones of 1,000 filler entries. Keys are made once into keys/ when
# missing.
#   test/vectors/x509_revocation/regenerate.sh
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
keys=$out/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in certtool pkg-config cc; do
  command -v $t >/dev/null || { echo "$t missing: scripts/setup.sh --packages"; exit 1; }
done
mkdir -p "$keys"
for k in root inter leaf; do
  [ -f "$keys/$k.key" ] ||
    certtool --generate-privkey --key-type rsa --bits 2048 --outder \
      --outfile "$keys/$k.key" >/dev/null 2>&1
done
tmpl() {
  local n=$1 serial=$2; shift 2
  { printf '%s\n' "$@"; echo "serial = $serial"
    echo 'activation_date = "2025-01-01 00:00:00 UTC"'
    echo 'expiration_date = "2035-01-01 00:00:00 UTC"'
  } >"$tmp/$n.tmpl"
}
ca=('ca' 'cert_signing_key' 'crl_signing_key')
tmpl root 1 'cn = "Revocation Test Root"' "${ca[@]}"
certtool --generate-self-signed --inder --load-privkey "$keys/root.key" --template "$tmp/root.tmpl" \
  --outder --outfile "$out/root.der" >/dev/null 2>&1
tmpl inter 2 'cn = "Revocation Test Intermediate"' "${ca[@]}"
certtool --generate-certificate --load-privkey "$keys/inter.key" \
  --load-ca-certificate "$out/root.der" --load-ca-privkey "$keys/root.key" \
  --inder --template "$tmp/inter.tmpl" --outder --outfile "$out/inter.der" >/dev/null 2>&1
tmpl leaf 3 'cn = "leaf.revocation.example"' 'signing_key' 'encryption_key' 'tls_www_server'
certtool --generate-certificate --load-privkey "$keys/leaf.key" \
  --load-ca-certificate "$out/inter.der" --load-ca-privkey "$keys/inter.key" \
  --inder --template "$tmp/leaf.tmpl" --outder --outfile "$out/leaf.der" >/dev/null 2>&1

cc -o "$tmp/make_crl" "$out/make_crl.c" $(pkg-config --cflags --libs gnutls)
crl() { "$tmp/make_crl" "$out/$1.der" "$keys/$1.key" "$out/$2.der" "${@:3}"; }
dated() { "$tmp/make_crl" --dates "$3" "$4" "$out/$1.der" "$keys/$1.key" "$out/$2.der" "${@:5}"; }
crl root root_crl 1 0
crl root root_crl_revoked 2 0 02
crl root root_crl_1000 3 1000
crl inter inter_crl 1 0
crl inter inter_crl_revoked 2 0 03
crl inter inter_crl_1000 3 1000
# Issued 2026-06-01, next 2036-01-01; and issued 2025-01-01, expired 2025-06-01.
dated inter inter_crl_later 1780272000 2082758400 4 0
dated inter inter_crl_expired 1735689600 1748736000 5 0
echo "wrote $out"
