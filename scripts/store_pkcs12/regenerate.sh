#!/usr/bin/env bash
# Regenerates test/vectors/store_pkcs12/: a chain made by GnuTLS certtool (a
# root CA, an intermediate CA, an end-entity EC key and its certificate) and
# PKCS#12 files holding the key, its certificate and both CA certificates
# (end entity, intermediate, root):
#   nomac.p12     no MAC, plain bags (p12_nomac.c, the GnuTLS library call)
#   password.p12  certtool, AES-256 bags, SHA-256 MAC, password "store-pass"
#   empty.p12     certtool, MAC and bags under the empty password
# The tests read the files written here; they never run this script.
#   scripts/store_pkcs12/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/store_pkcs12
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in certtool pkg-config cc; do
  command -v $t >/dev/null || { echo "$t missing: scripts/setup.sh --packages"; exit 1; }
done
mkdir -p "$out"

tmpl() { # file cn serial extra...
  local f=$1 cn=$2 serial=$3
  shift 3
  { echo "cn = \"$cn\""; echo "serial = $serial"; echo "expiration_days = 36500"
    for x in "$@"; do echo "$x"; done; } >"$tmp/$f"
}
tmpl root.tmpl "Store Test Root CA" 1 ca cert_signing_key crl_signing_key
tmpl inter.tmpl "Store Test Intermediate CA" 2 ca cert_signing_key crl_signing_key
tmpl ee.tmpl "Store Test End Entity" 3 signing_key

for k in root inter ee; do
  certtool --generate-privkey --key-type ecdsa --curve secp256r1 \
    --outfile "$tmp/$k.key" 2>/dev/null
done
certtool --generate-self-signed --load-privkey "$tmp/root.key" --template "$tmp/root.tmpl" \
  --outfile "$tmp/root.pem" 2>/dev/null
certtool --generate-certificate --load-privkey "$tmp/inter.key" \
  --load-ca-privkey "$tmp/root.key" --load-ca-certificate "$tmp/root.pem" \
  --template "$tmp/inter.tmpl" --outfile "$tmp/inter.pem" 2>/dev/null
certtool --generate-certificate --load-privkey "$tmp/ee.key" \
  --load-ca-privkey "$tmp/inter.key" --load-ca-certificate "$tmp/inter.pem" \
  --template "$tmp/ee.tmpl" --outfile "$tmp/ee.pem" 2>/dev/null
# The certificates as DER, to compare the loaded ones with.
for c in root inter ee; do
  certtool --certificate-info --infile "$tmp/$c.pem" --outder --outfile "$out/$c.der" 2>/dev/null
done
cat "$tmp/ee.pem" "$tmp/inter.pem" "$tmp/root.pem" >"$tmp/chain.pem"

cc -o "$tmp/p12_nomac" "$here/p12_nomac.c" $(pkg-config --cflags --libs gnutls)
"$tmp/p12_nomac" "$tmp/ee.key" "$out/nomac.p12" "$tmp/ee.pem" "$tmp/inter.pem" "$tmp/root.pem"

certtool --to-p12 --load-privkey "$tmp/ee.key" --load-certificate "$tmp/chain.pem" \
  --pkcs-cipher aes-256 --hash SHA256 --p12-name "Store Test Key" --password store-pass \
  --outder --outfile "$out/password.p12" 2>/dev/null </dev/null
certtool --to-p12 --load-privkey "$tmp/ee.key" --load-certificate "$tmp/chain.pem" \
  --pkcs-cipher aes-256 --hash SHA256 --p12-name "Store Test Key" --empty-password \
  --outder --outfile "$out/empty.p12" 2>/dev/null </dev/null
echo "written to $out"
