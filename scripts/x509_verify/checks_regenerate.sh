#!/usr/bin/env bash
# Regenerates test/vectors/x509_verify/checks/: small chains made by GnuTLS
# certtool for the tests of the signature, validity, extension, identity and
# name-constraint steps of verification, and certtool's own verdict on each
# chain (certtool.txt). Ed25519 keys (fixed, made once into keys/ when
# missing) and fixed dates and serials make a run reproduce the same files,
# except the P-256 pair, whose ECDSA signatures differ from run to run; the
# "badsig" files are their originals with the last signature byte
# flipped. Check time of the tests: 2026-06-01T00:00:00Z; certtool verifies
# at the time of the run, which gives the same verdicts from 2025 to 2028.
#   scripts/x509_verify/checks_regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509_verify/checks
keys=$here/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
for k in root int int2 leaf; do
  [ -f "$keys/checks_$k.key" ] ||
    certtool --generate-privkey --key-type ed25519 --outder --outfile "$keys/checks_$k.key" >/dev/null 2>&1
done
for k in ec_int ec_leaf; do
  [ -f "$keys/checks_$k.key" ] ||
    certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outder \
      --outfile "$keys/checks_$k.key" >/dev/null 2>&1
done

serial=1
# tmpl NAME LINES...: a template with default dates unless the lines set them.
tmpl() {
  local n=$1; shift
  { printf '%s\n' "$@"; echo "serial = $serial"
    printf '%s\n' "$@" | grep -q activation_date || echo 'activation_date = "2025-01-01 00:00:00 UTC"'
    printf '%s\n' "$@" | grep -q expiration_date || echo 'expiration_date = "2030-01-01 00:00:00 UTC"'
  } >"$tmp/$n.tmpl"
  serial=$((serial + 1))
}
# issue NAME KEY ISSUER ISSUER_KEY: a certificate from its template.
issue() {
  certtool --generate-certificate --load-privkey "$keys/checks_$2.key" \
    --load-ca-certificate "$out/$3.der" --inder --load-ca-privkey "$keys/checks_$4.key" \
    --template "$tmp/$1.tmpl" --outder --outfile "$out/$1.der" >/dev/null 2>&1
}
# flip NAME: NAME_badsig.der with the last byte (in the signature) changed.
flip() {
  python3 - "$out/$1.der" "$out/$1_badsig.der" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
d[-1] ^= 0x01
open(sys.argv[2], 'wb').write(bytes(d))
PY
}

ca=('ca' 'cert_signing_key' 'crl_signing_key')
tmpl root 'cn = "Checks Root"' "${ca[@]}" 'expiration_date = "9999-12-31 23:59:59 UTC"'
certtool --generate-self-signed --inder --load-privkey "$keys/checks_root.key" \
  --template "$tmp/root.tmpl" --outder --outfile "$out/root.der" >/dev/null 2>&1
flip root

tmpl int 'cn = "Checks Intermediate"' "${ca[@]}"
issue int int root root
tmpl int_expired 'cn = "Checks Intermediate"' "${ca[@]}" 'activation_date = "2020-01-01 00:00:00 UTC"' \
  'expiration_date = "2021-01-01 00:00:00 UTC"'
issue int_expired int root root
tmpl int_nocertsign 'cn = "Checks Intermediate"' 'ca' 'signing_key'
issue int_nocertsign int root root
tmpl int_notca 'cn = "Checks Intermediate"' 'cert_signing_key'
issue int_notca int root root
tmpl int_pathlen0 'cn = "Checks Intermediate"' "${ca[@]}" 'path_len = 0'
issue int_pathlen0 int root root
tmpl int2 'cn = "Checks Intermediate 2"' "${ca[@]}"
issue int2 int2 int_pathlen0 int
tmpl int_nc 'cn = "Checks Intermediate"' "${ca[@]}" 'nc_permit_dns = "example.com"' \
  'nc_exclude_dns = "bad.example.com"' 'nc_permit_email = "example.com"' \
  'nc_permit_ip = "192.0.2.0/24"'
issue int_nc int root root

ee=('cn = "www.example.com"' 'signing_key' 'tls_www_server' 'dns_name = "www.example.com"'
  'pkcs9_email = "user@example.com"' 'ip_address = "192.0.2.10"')
tmpl leaf "${ee[@]}"
issue leaf leaf int int
flip leaf
tmpl leaf_future "${ee[@]}" 'activation_date = "2029-01-01 00:00:00 UTC"'
issue leaf_future leaf int int
tmpl leaf_crit "${ee[@]}" 'add_critical_extension = "1.2.3.4.5.6.7 0x0500"'
issue leaf_crit leaf int int
tmpl leaf_under2 "${ee[@]}"
issue leaf_under2 leaf int2 int2
tmpl leaf_nc_other 'cn = "www.example.org"' 'signing_key' 'tls_www_server' 'dns_name = "www.example.org"'
issue leaf_nc_other leaf int_nc int
tmpl leaf_nc_bad 'cn = "x.bad.example.com"' 'signing_key' 'tls_www_server' \
  'dns_name = "x.bad.example.com"'
issue leaf_nc_bad leaf int_nc int
tmpl leaf_nc_ip 'cn = "www.example.com"' 'signing_key' 'tls_www_server' \
  'dns_name = "www.example.com"' 'ip_address = "198.51.100.1"'
issue leaf_nc_ip leaf int_nc int

# A P-256 intermediate and leaf (named curve) under the Ed25519 root.
tmpl ec_int 'cn = "Checks EC Intermediate"' "${ca[@]}"
issue ec_int ec_int root root
tmpl ec_leaf "${ee[@]}"
issue ec_leaf ec_leaf ec_int ec_int

# Proxy certificates issued by the leaf: one named by the rule (the leaf's
# name plus a commonName), one whose added attribute is not a commonName.
certtool -k --inder --infile "$keys/checks_leaf.key" 2>/dev/null | sed -n '/BEGIN/,/END/p' >"$tmp/leaf.key"
certtool -i --inder --infile "$out/leaf.der" 2>/dev/null | sed -n '/BEGIN/,/END/p' >"$tmp/leaf.pem"
proxy() {
  certtool --generate-proxy --load-privkey "$tmp/leaf.key" --load-certificate "$tmp/leaf.pem" \
    --load-ca-privkey "$tmp/leaf.key" --template "$tmp/$1.tmpl" --outder --outfile "$out/$1.der" \
    >/dev/null 2>&1
}
tmpl proxy_good 'cn = "proxy1"' 'proxy_policy_language = "1.3.6.1.5.5.7.21.1"'
proxy proxy_good
tmpl proxy_badname 'dn = "OU=proxy1"' \
  'proxy_policy_language = "1.3.6.1.5.5.7.21.1"'
proxy proxy_badname

# certtool's verdict on a chain (leaf first) against the root alone.
pem() { certtool --certificate-info --inder --infile "$out/$1.der" 2>/dev/null | sed -n '/BEGIN/,/END/p'; }
verdict() {
  local name=$1; shift
  pem root >"$tmp/ca.pem"
  for f in "$@"; do pem "$f"; done >"$tmp/chain.pem"
  local r
  r=$(certtool --verify --load-ca-certificate "$tmp/ca.pem" --infile "$tmp/chain.pem" 2>&1 |
      grep -m1 'Chain verification output' || true)
  echo "$name ${r#*: }"
}
{
  verdict good leaf int
  verdict expired_int leaf int_expired
  verdict future_leaf leaf_future int
  verdict nocertsign leaf int_nocertsign
  verdict notca leaf int_notca
  verdict badsig_leaf leaf_badsig int
  verdict pathlen leaf_under2 int2 int_pathlen0
  verdict crit leaf_crit int
  verdict nc_good leaf int_nc
  verdict nc_other leaf_nc_other int_nc
  verdict nc_excluded leaf_nc_bad int_nc
  verdict nc_ip leaf_nc_ip int_nc
  verdict ec ec_leaf ec_int
} >"$out/certtool.txt"
echo "wrote $(ls "$out"/*.der | wc -l) certificates and certtool.txt to $out"
