#!/usr/bin/env bash
# Regenerates test/vectors/ct/ with GnuTLS certtool:
# - two test logs (P-256 and RSA-2048): their private keys, the log list
#   file (base64 SubjectPublicKeyInfo per log) and the log ids certtool
#   reports (the SHA-256 of each SubjectPublicKeyInfo);
# - a CA, a precertificate (critical poison extension), the final
#   certificate (the same fields with an embedded SCT list in place of the
#   poison), the plain certificate (neither), all from one template, and a
#   proxy certificate (--generate-proxy).
# The keys in keys/ and the log keys are made once when missing; serials
# and dates are fixed in the templates. The CA signs with ECDSA, so the
# signatures differ between runs while the to-be-signed parts do not.
#   scripts/ct/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/ct
keys=$here/keys
T=$here/templates
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
ct() { certtool "$@" >/dev/null 2>&1; }

# Log keys, kept in the vectors: the tests sign with them through Nettle.
[ -f "$out/log_p256.key.der" ] ||
  ct --generate-privkey --key-type ecdsa --curve secp256r1 --outder --outfile "$out/log_p256.key.der"
[ -f "$out/log_rsa.key.der" ] ||
  ct --generate-privkey --key-type rsa --bits 2048 --outder --outfile "$out/log_rsa.key.der"
for k in ca leaf; do
  [ -f "$keys/$k.key.der" ] ||
    ct --generate-privkey --key-type ecdsa --curve secp256r1 --outder --outfile "$keys/$k.key.der"
done

# The log list and the ids certtool computes.
: >"$out/log_ids.txt"
{
  echo "# Test logs (scripts/ct/regenerate.sh)"
  echo "enabled_logs = p256_log, rsa_log"
} >"$out/log_list.cnf"
for l in p256 rsa; do
  certtool --pubkey-info --inder --load-privkey "$out/log_$l.key.der" --outder \
    --outfile "$out/log_$l.spki.der" >/dev/null 2>&1
  id=$(certtool -k --inder --infile "$out/log_$l.key.der" 2>/dev/null |
       awk '/Public Key ID:/{f=1} f && /sha256:/{sub(/.*sha256:/,""); print; exit}')
  echo "$l $id" >>"$out/log_ids.txt"
  {
    echo
    echo "[${l}_log]"
    echo "description = Test log $l"
    echo "key = $(base64 -w0 "$out/log_$l.spki.der")"
  } >>"$out/log_list.cnf"
done

# The embedded SCT list: two version-1 SCTs naming the two logs (their
# signatures are placeholders: the list is there to be decoded and printed).
id_p256=$(awk '$1=="p256"{print $2}' "$out/log_ids.txt")
id_rsa=$(awk '$1=="rsa"{print $2}' "$out/log_ids.txt")
sct1="00${id_p256}0000018bcfe5687b0000040300083006020101020101"
sct2="00${id_rsa}0000018bcfe5a0c80002abcd04010010$(printf 'ab%.0s' $(seq 16))"
hexlen() { printf '%04x' $((${#1} / 2)); }
body="$(hexlen "$sct1")$sct1$(hexlen "$sct2")$sct2"
list="$(hexlen "$body")$body"
n=$((${#list} / 2))
if [ "$n" -lt 128 ]; then octlen=$(printf '%02x' "$n"); else octlen=$(printf '81%02x' "$n"); fi
echo "04$octlen$list" >"$out/final_sct_ext.hex"

ct --generate-self-signed --inder --load-privkey "$keys/ca.key.der" --template "$T/ca.tmpl" \
  --outder --outfile "$out/ca.der"
leaf() {  # template extra line, output file
  { cat "$T/leaf_common.tmpl"; echo "$1"; } >"$tmp/leaf.tmpl"
  ct --generate-certificate --inder --load-privkey "$keys/leaf.key.der" \
    --load-ca-certificate "$out/ca.der" --load-ca-privkey "$keys/ca.key.der" \
    --template "$tmp/leaf.tmpl" --outder --outfile "$out/$2"
}
leaf 'add_critical_extension = "1.3.6.1.4.1.11129.2.4.3 0x0500"' precert.der
leaf "add_extension = \"1.3.6.1.4.1.11129.2.4.2 0x$(cat "$out/final_sct_ext.hex")\"" final.der
leaf "" plain.der
# The proxy is issued by the plain certificate (read as PEM).
certtool -i --inder --infile "$out/plain.der" --outfile "$tmp/plain.pem" >/dev/null 2>&1
ct --generate-proxy --inder --load-privkey "$keys/leaf.key.der" --load-certificate "$tmp/plain.pem" \
  --load-ca-privkey "$keys/leaf.key.der" --template "$T/proxy.tmpl" --outder \
  --outfile "$out/proxy.der"
echo "wrote $(ls "$out" | wc -l) files to $out"
