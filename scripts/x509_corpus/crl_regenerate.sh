#!/usr/bin/env bash
# Regenerates test/vectors/crl/: CRLs made by GnuTLS certtool (--generate-crl)
# with their issuing CA certificates, and expected.txt, what certtool
# --crl-info reads from each of them and from the PKITS CRLs in
# test/vectors/pkits/crls/ (CRL number and revoked serial numbers, in list
# order). Keys are fresh on every run, so every file changes. The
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
fi

# expected.txt: one block per CRL.
{
  for f in "$out"/certtool_*.der "$root"/test/vectors/pkits/crls/*.crl; do
    case $f in *_ca.der) continue ;; esac
    rel=${f#"$root"/test/vectors/}
    echo "crl $rel"
    certtool --crl-info --inder --infile "$f" 2>/dev/null | awk '
      /CRL Number/ { print "number", $NF }
      /Serial Number \(hex\)/ { print "revoked", $NF }'
    echo end
  done
} >"$out/expected.txt"
