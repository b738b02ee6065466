#!/usr/bin/env bash
# Regenerates test/vectors/ocsp/: a small PKI made by GnuTLS certtool (a CA,
# a leaf, delegated responders with and without the OCSP-signing usage, a
# second CA) and OCSP requests for the leaf made by GnuTLS: ocsptool
# --generate-request (SHA-1 CertID) and req_sha256.c (SHA-256 CertID, the
# GnuTLS library call). Keys are made once into test/vectors/ocsp/keys/ when missing; fixed
# dates and serials make a run reproduce the certificates.
#   scripts/ocsp/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/ocsp
keys=$out/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in certtool ocsptool pkg-config cc; do
  command -v $t >/dev/null || { echo "$t missing: scripts/setup.sh --packages"; exit 1; }
done
mkdir -p "$out" "$keys"
for k in ca ca2 leaf resp resp_noeku; do
  [ -f "$keys/$k.key" ] ||
    certtool --generate-privkey --key-type rsa --bits 2048 --outder \
      --outfile "$keys/$k.key" >/dev/null 2>&1
done
for k in ec_ca ec_leaf; do
  [ -f "$keys/$k.key" ] ||
    certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outder \
      --outfile "$keys/$k.key" >/dev/null 2>&1
done

serial=1
tmpl() {
  local n=$1; shift
  { printf '%s\n' "$@"; echo "serial = $serial"
    echo 'activation_date = "2025-01-01 00:00:00 UTC"'
    echo 'expiration_date = "2035-01-01 00:00:00 UTC"'
  } >"$tmp/$n.tmpl"
  serial=$((serial + 1))
}
selfsign() {
  certtool --generate-self-signed --inder --load-privkey "$keys/$2.key" \
    --template "$tmp/$1.tmpl" --outder --outfile "$out/$1.der" >/dev/null 2>&1
}
issue() {
  certtool --generate-certificate --inder --load-privkey "$keys/$2.key" \
    --load-ca-certificate "$out/$3.der" --load-ca-privkey "$keys/$4.key" \
    --template "$tmp/$1.tmpl" --outder --outfile "$out/$1.der" >/dev/null 2>&1
}
ca=('ca' 'cert_signing_key' 'crl_signing_key')
tmpl ca 'cn = "OCSP Test CA"' "${ca[@]}"; selfsign ca ca
tmpl ca2 'cn = "OCSP Other CA"' "${ca[@]}"; selfsign ca2 ca2
tmpl leaf 'cn = "leaf.example"' 'signing_key' 'encryption_key' 'tls_www_server'
issue leaf leaf ca ca
tmpl leaf2 'cn = "leaf2.example"' 'signing_key' 'tls_www_server'
issue leaf2 leaf ca ca
tmpl other_leaf 'cn = "other.example"' 'signing_key' 'tls_www_server'
issue other_leaf leaf ca2 ca2
tmpl resp 'cn = "OCSP Responder"' 'signing_key' 'ocsp_signing_key'
issue resp resp ca ca
tmpl resp_noeku 'cn = "OCSP Responder Without Usage"' 'signing_key' 'tls_www_server'
issue resp_noeku resp_noeku ca ca
tmpl ec_ca 'cn = "OCSP Test CA P-256"' "${ca[@]}"; selfsign ec_ca ec_ca
tmpl ec_leaf 'cn = "ec-leaf.example"' 'signing_key' 'tls_www_server'
issue ec_leaf ec_leaf ec_ca ec_ca

# Requests: SHA-1 by ocsptool (which reads PEM), SHA-256 by the library.
pem() { certtool -i --inder --infile "$out/$1.der" --outfile "$tmp/$1.pem" >/dev/null 2>&1; }
for c in ca leaf ec_ca ec_leaf; do pem $c; done
ocsptool --generate-request --load-issuer "$tmp/ca.pem" --load-cert "$tmp/leaf.pem" \
  --no-nonce --outfile "$out/req_sha1.der" >/dev/null 2>&1
ocsptool --generate-request --load-issuer "$tmp/ec_ca.pem" --load-cert "$tmp/ec_leaf.pem" \
  --nonce --outfile "$out/req_ec_sha1_nonce.der" >/dev/null 2>&1
cc -o "$tmp/req_sha256" "$here/req_sha256.c" $(pkg-config --cflags --libs gnutls)
"$tmp/req_sha256" "$out/ca.der" "$out/leaf.der" "$out/req_sha256.der"
"$tmp/req_sha256" "$out/ec_ca.der" "$out/ec_leaf.der" "$out/req_ec_sha256.der"

# Responses: written by make_responses.cc through the library of the build
# tree (build/ by default, or $BUILD), then judged by ocsptool: every one
# must parse (--response-info), and --verify-response against the issuing CA
# as trust anchor gives the verdict stored in expected.txt.
build=${BUILD:-$root/build}
[ -f "$build/libtesscore.so" ] || { echo "build the library first (cmake --build --preset default)"; exit 1; }
c++ -std=c++20 -I "$root/include" -I "$build/generated" -o "$tmp/make_responses" \
  "$here/make_responses.cc" -L "$build" -ltesscore -Wl,-rpath,"$build"
"$tmp/make_responses" "$out"
{
  echo "# response verdict (ocsptool --verify-response with the issuing CA as trust anchor)"
  for r in "$out"/resp_*.der; do
    n=$(basename "$r" .der)
    [ "$n" = resp_noeku ] && continue   # the responder certificate, not a response
    anchor=ca; case $n in resp_ec_*) anchor=ec_ca ;; esac
    ocsptool --response-info --infile "$r" >/dev/null 2>&1 || { echo "ocsptool cannot parse $n" >&2; exit 1; }
    if ocsptool --verify-response --load-trust "$tmp/$anchor.pem" --infile "$r" 2>&1 |
        grep -q 'Verifying OCSP Response: Success'; then
      echo "$n accept"
    else
      echo "$n refuse"
    fi
  done
} >"$out/expected.txt"
echo "wrote $out"
