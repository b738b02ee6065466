#!/usr/bin/env bash
# Regenerates test/vectors/x509/cache/: what the extension cache tests read.
# - usage.txt: what GnuTLS reads from the usage extensions of every
#   certificate of the core corpus (test/vectors/x509/*.der) and of PKITS
#   (test/vectors/pkits/certs/*.crt): key usage bits, the cA flag and the
#   extended key usage OIDs (gnutls_usage.c). The certificates themselves are
#   not touched.
# - *.der: certificates made by GnuTLS certtool from templates/cache/, one
#   per purpose rule (key usage, extended key usage and Netscape type
#   combinations), under a self-signed Ed25519 root. The keys in keys/ are
#   fixed (made once when missing: Ed25519 for the root, RSA for the rest,
#   whose key usage certtool then leaves as the templates say), and so are
#   the serials and dates; both signature kinds are deterministic, so a run
#   reproduces the same files.
# - fuzz/corpus/x509_cache_fuzz/: a few of these and of the core corpus.
#   scripts/x509_corpus/cache_regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509/cache
keys=$here/keys
T=$here/templates/cache
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
[ -f "$keys/cache_root.key" ] ||
  certtool --generate-privkey --key-type ed25519 --outder --outfile "$keys/cache_root.key" >/dev/null 2>&1
[ -f "$keys/cache_ee.key" ] ||
  certtool --generate-privkey --key-type rsa --bits 2048 --outder --outfile "$keys/cache_ee.key" >/dev/null 2>&1
dates() { echo 'activation_date = "2025-01-01 00:00:00 UTC"'; grep -q expiration_date "$1" ||
  echo 'expiration_date = "2030-01-01 00:00:00 UTC"'; }
{ cat "$T/root.tmpl"; dates "$T/root.tmpl"; } >"$tmp/root.tmpl"
certtool --generate-self-signed --inder --load-privkey "$keys/cache_root.key" --template "$tmp/root.tmpl" \
  --outder --outfile "$out/root.der" >/dev/null 2>&1
{ cat "$T/v1.tmpl"; dates "$T/v1.tmpl"; } >"$tmp/v1.tmpl"
certtool --generate-self-signed --inder --v1 --load-privkey "$keys/cache_ee.key" --template "$tmp/v1.tmpl" \
  --outder --outfile "$out/v1.der" >/dev/null 2>&1
for t in "$T"/*.tmpl; do
  n=$(basename "$t" .tmpl)
  case $n in root | v1) continue ;; esac
  { cat "$t"; dates "$t"; } >"$tmp/$n.tmpl"
  certtool --generate-certificate --load-privkey "$keys/cache_ee.key" \
    --load-ca-certificate "$out/root.der" --inder --load-ca-privkey "$keys/cache_root.key" \
    --template "$tmp/$n.tmpl" --outder --outfile "$out/$n.der" >/dev/null 2>&1
done
gcc -O1 -Wall -o "$tmp/gnutls_usage" "$here/gnutls_usage.c" $(pkg-config --cflags --libs gnutls)
args=()
for f in $(cd "$root/test/vectors" && ls x509/*.der x509/cache/*.der pkits/certs/*.crt | sort); do
  case $f in pkits/certs/*) l=pkits/$(basename "$f") ;; *) l=$f ;; esac
  args+=("$l=$root/test/vectors/$f")
done
"$tmp/gnutls_usage" "${args[@]}" >"$out/usage.txt"
# Seeds of the cache fuzz target: certificates that reach each purpose rule.
fz=$root/fuzz/corpus/x509_cache_fuzz
rm -rf "$fz"
mkdir -p "$fz"
for n in root client smime_nsclient tsa codesign nsca_ssl server_noku v1; do
  install -m 644 "$out/$n.der" "$fz/$n"
done
for f in certtool_rsa2048_ee certtool_rsa2048_subca botan_rsapss_ee; do
  install -m 644 "$root/test/vectors/x509/$f.der" "$fz/$f"
done
echo "wrote $(ls "$out"/*.der | wc -l) certificates and usage.txt to $out"
