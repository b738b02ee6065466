#!/usr/bin/env bash
# Regenerates test/vectors/crl/: CRLs made by GnuTLS certtool (--generate-crl)
# with their issuing CA certificates, and expected.txt, what certtool
# --crl-info reads from each of them and from the PKITS CRLs in
# test/vectors/pkits/crls/ (CRL number and revoked serial numbers, in list
# order), and a CRL made by Botan 2 with what Botan reads from it. Keys
# are fresh on every run, so every file changes. The
# certificate corpus (regenerate.sh) is left alone.
#   scripts/x509_corpus/crl_regenerate.sh [--expect-only]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/crl
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
T=$here/templates

if [ "${1:-}" != --expect-only ]; then
  rm -f "$out"/*.der
  mkdir -p "$out"
  # name, key options, number of revoked certificates, CRL number
  gen() {
    local name=$1 keyopts=$2 count=$3 number=$4
    certtool --generate-privkey $keyopts --outder --outfile "$tmp/$name.key" >/dev/null 2>&1
    certtool --generate-self-signed --inder --load-privkey "$tmp/$name.key" --template "$T/ca.tmpl" \
      --outder --outfile "$out/${name}_ca.der" >/dev/null 2>&1
    certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outder --outfile "$tmp/ee.key" >/dev/null 2>&1
    : >"$tmp/revoked.pem"
    for ((i = 1; i <= count; i++)); do
      # Serials of several lengths, with a leading zero byte for the high ones.
      printf 'cn = "revoked %d"\nserial = %d\nexpiration_days = 30\n' "$i" $((i * 7919 + (i % 3) * 16777216)) >"$tmp/ee.tmpl"
      certtool --generate-certificate --load-privkey "$tmp/ee.key" \
        --load-ca-certificate "$out/${name}_ca.der" --inder --load-ca-privkey "$tmp/$name.key" \
        --template "$tmp/ee.tmpl" >>"$tmp/revoked.pem" 2>/dev/null
    done
    printf 'crl_number = %s\ncrl_next_update = 30\n' "$number" >"$tmp/crl.tmpl"
    local load=()
    ((count > 0)) && load=(--load-certificate "$tmp/revoked.pem")
    certtool --generate-crl --load-ca-privkey "$tmp/$name.key" --load-ca-certificate "$out/${name}_ca.der" \
      --inder "${load[@]}" --template "$tmp/crl.tmpl" --outder --outfile "$out/$name.der" >/dev/null 2>&1
  }
  gen certtool_rsa2048 "--key-type rsa --bits 2048" 12 4660
  gen certtool_p256 "--key-type ecdsa --curve secp256r1" 5 1
  gen certtool_ed25519 "--key-type ed25519" 0 77

  # The benchmark's CRL of 10,000 entries: certtool reads only the serial
  # number of each certificate it revokes, so one certificate signed by
  # certtool is repeated with 10,000 serials patched into its DER.
  printf 'cn = "bench"\nserial = 268435456\nexpiration_days = 30\n' >"$tmp/ee.tmpl"
  certtool --generate-certificate --load-privkey "$tmp/ee.key" \
    --load-ca-certificate "$out/certtool_p256_ca.der" --inder --load-ca-privkey "$tmp/certtool_p256.key" \
    --template "$tmp/ee.tmpl" --outder --outfile "$tmp/bench_ee.der" >/dev/null 2>&1
  python3 - "$tmp/bench_ee.der" "$tmp/bench.pem" <<'PY'
import base64, sys
der = open(sys.argv[1], 'rb').read()
at = der.index(bytes.fromhex('02041000 0000'.replace(' ', ''))) + 2
with open(sys.argv[2], 'w') as out:
    for i in range(10000):
        d = der[:at] + (0x10000000 + i * 7).to_bytes(4, 'big') + der[at + 4:]
        b = base64.b64encode(d).decode()
        out.write('-----BEGIN CERTIFICATE-----\n')
        out.write('\n'.join(b[j:j + 64] for j in range(0, len(b), 64)) + '\n')
        out.write('-----END CERTIFICATE-----\n')
PY
  printf 'crl_number = 9\ncrl_next_update = 30\n' >"$tmp/crl.tmpl"
  certtool --generate-crl --load-ca-privkey "$tmp/certtool_p256.key" --load-ca-certificate "$out/certtool_p256_ca.der" \
    --inder --load-certificate "$tmp/bench.pem" --template "$tmp/crl.tmpl" --outder \
    --outfile "$out/bench_10000.der" >/dev/null 2>&1
  # A CRL made by Botan 2 with one entry per reason code, and what Botan
  # reads back from it (botan_expected.txt).
  build=${BUILD_DIR:-$root/build}
  cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
  g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_crl" "$here/botan_crl.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread
  "$tmp/botan_crl" "$out"
fi

# expected.txt: one block per CRL.
{
  for f in "$out"/certtool_*.der "$root"/test/vectors/pkits/crls/*.crl; do
    case $f in *_ca.der | */bench_*) continue ;; esac
    rel=${f#"$root"/test/vectors/}
    echo "crl $rel"
    certtool --crl-info --inder --infile "$f" 2>/dev/null | awk '
      /CRL Number/ { print "number", $NF }
      /Serial Number \(hex\)/ { print "revoked", $NF }'
    echo end
  done
} >"$out/expected.txt"
