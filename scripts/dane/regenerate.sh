#!/usr/bin/env bash
# Regenerates test/vectors/dane/: TLSA records made by GnuTLS danetool
# (--tlsa-rr) for the certificates of test/vectors/x509_verify/checks/ and
# for one expired self-signed certificate made here with certtool, and the
# DER SubjectPublicKeyInfo certtool writes for each certificate (the data of
# full-data records). danetool offers usages 0-3 (--ca, --no-domain),
# selectors 0 and 1 (--x509) and matching types 1 and 2 (--hash sha256,
# sha512); every combination is written for the end-entity usages of the
# leaves and the trust-anchor usages of the CAs. The tools' versions are
# written to versions.txt. The tests never run this script.
#   scripts/dane/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
vec=$root/test/vectors
out=$vec/dane
keys=$here/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in certtool danetool; do
  command -v $t >/dev/null || { echo "$t missing: scripts/setup.sh --packages"; exit 1; }
done
mkdir -p "$out" "$keys"

# An expired self-signed end-entity certificate (fixed key, dates, serial).
[ -f "$keys/selfsigned.key" ] ||
  certtool --generate-privkey --key-type ed25519 --outder --outfile "$keys/selfsigned.key" >/dev/null 2>&1
cat >"$tmp/selfsigned.tmpl" <<'T'
cn = "expired.example.com"
dns_name = "expired.example.com"
signing_key
tls_www_server
serial = 1
activation_date = "2020-01-01 00:00:00 UTC"
expiration_date = "2021-01-01 00:00:00 UTC"
T
certtool --generate-self-signed --inder --load-privkey "$keys/selfsigned.key" \
  --template "$tmp/selfsigned.tmpl" --outder --outfile "$out/selfsigned_expired.der" >/dev/null 2>&1

# name:file (relative to test/vectors) and whether it is a CA.
certs=(leaf:x509_verify/checks/leaf.der:ee ec_leaf:x509_verify/checks/ec_leaf.der:ee
  selfsigned_expired:dane/selfsigned_expired.der:ee
  int:x509_verify/checks/int.der:ca ec_int:x509_verify/checks/ec_int.der:ca
  root:x509_verify/checks/root.der:ca)

# rr PEM OPTIONS...: "usage selector mtype hexdata" of danetool's record.
rr() {
  local pem=$1; shift
  danetool --tlsa-rr --host www.example.com --proto tcp --port 443 --load-certificate "$pem" "$@" \
    2>/dev/null | sed -n 's/.*IN TLSA ( \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9a-f]*\) ).*/\1 \2 \3 \4/p'
}

{
  echo "# file usage selector mtype data: danetool --tlsa-rr (see scripts/dane/regenerate.sh)"
  for c in "${certs[@]}"; do
    IFS=: read -r name file kind <<<"$c"
    certtool --certificate-info --inder --infile "$vec/$file" 2>/dev/null |
      sed -n '/BEGIN/,/END/p' >"$tmp/$name.pem"
    certtool --pubkey-info --load-certificate "$tmp/$name.pem" --outder \
      --outfile "$out/$name.spki.der" >/dev/null 2>&1
    if [ "$kind" = ca ]; then usages=("--ca --no-domain" "--ca"); else usages=("--no-domain" ""); fi
    for u in "${usages[@]}"; do
      for s in "" "--x509"; do
        for h in sha256 sha512; do
          # shellcheck disable=SC2086
          echo "$file $(rr "$tmp/$name.pem" $u $s --hash $h)"
        done
      done
    done
  done
} >"$out/tlsa.txt"

{
  danetool --version 2>/dev/null | head -1
  certtool --version 2>/dev/null | head -1
  dpkg-query -W -f '${Package} ${Version}\n' gnutls-bin 2>/dev/null || true
} >"$out/versions.txt"
echo "wrote $(($(wc -l <"$out/tlsa.txt") - 1)) records and $(ls "$out"/*.der | wc -l) DER files to $out"
