#!/usr/bin/env bash
# Regenerates test/vectors/x509/: certificates made by two independent
# implementations (GnuTLS certtool from templates, and a small generator over
# Botan 2's static archive) and expected.txt, what GnuTLS reads from each one
# (fingerprints, SHA-1 of the key bits, raw issuer and subject DNs, extension OIDs with their
# critical flags). Keys are fresh on every run, so every file changes.
# The PKITS certificates already in test/vectors/pkits/ are read the same way;
# with PKITS_DIR set, they are first refreshed from PKITS_DIR/certs.
#   scripts/x509_corpus/regenerate.sh [--expect-only] [build folder, default build]
# --expect-only keeps the certificates and rewrites only the expected.txt
# files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
expect_only=0
if [ "${1:-}" = --expect-only ]; then expect_only=1; shift; fi
build=${1:-$root/build}
out=$root/test/vectors/x509
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }

# The two helper programs.
gcc -O1 -Wall -o "$tmp/gnutls_expect" "$here/gnutls_expect.c" $(pkg-config --cflags --libs gnutls)
if ((expect_only == 0)); then
cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/botan_gen" "$here/botan_gen.cc" \
    "$build/peers/libbotan-2-notpm.a" -lpthread

rm -rf "$out"/*.der
mkdir -p "$out"
T=$here/templates

# key kind -> certtool key generation options
declare -A keyopts=(
  [rsa2048]="--key-type rsa --bits 2048"
  [rsa3072]="--key-type rsa --bits 3072"
  [rsapss]="--key-type rsa-pss --bits 2048"
  [p256]="--key-type ecdsa --curve secp256r1"
  [p384]="--key-type ecdsa --curve secp384r1"
  [p521]="--key-type ecdsa --curve secp521r1"
  [ed25519]="--key-type ed25519"
  [ed448]="--key-type ed448"
  [dsa]="--key-type dsa --bits 2048"
)
# EdDSA signs without a separate digest.
declare -A hash=([rsa3072]="--hash sha384" [p384]="--hash sha384" [p521]="--hash sha512" [ed25519]="" [ed448]="")

for k in "${!keyopts[@]}"; do
  h=${hash[$k]-"--hash sha256"}
  certtool --generate-privkey ${keyopts[$k]} --outder --outfile "$tmp/$k.ca.key" >/dev/null 2>&1
  certtool --generate-privkey ${keyopts[$k]} --outder --outfile "$tmp/$k.ee.key" >/dev/null 2>&1
  certtool --generate-self-signed --inder $h --load-privkey "$tmp/$k.ca.key" --template "$T/ca.tmpl" \
    --outder --outfile "$out/certtool_${k}_ca.der" >/dev/null 2>&1
  certtool --generate-certificate $h --load-privkey "$tmp/$k.ee.key" \
    --load-ca-certificate "$out/certtool_${k}_ca.der" --inder --load-ca-privkey "$tmp/$k.ca.key" \
    --template "$T/ee_full.tmpl" --outder --outfile "$out/certtool_${k}_ee.der" >/dev/null 2>&1
done

# A three-certificate chain with name constraints, version 1 certificates,
# a SHA-1 signature and the small end-entity certificates of the benchmark.
certtool --generate-certificate --load-privkey "$tmp/rsa2048.ee.key" \
  --load-ca-certificate "$out/certtool_rsa2048_ca.der" --inder --load-ca-privkey "$tmp/rsa2048.ca.key" \
  --template "$T/subca.tmpl" --outder --outfile "$out/certtool_rsa2048_subca.der" >/dev/null 2>&1
certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outder --outfile "$tmp/leaf.key" >/dev/null 2>&1
certtool --generate-certificate --load-privkey "$tmp/leaf.key" \
  --load-ca-certificate "$out/certtool_rsa2048_subca.der" --inder --load-ca-privkey "$tmp/rsa2048.ee.key" \
  --template "$T/ee_small.tmpl" --outder --outfile "$out/certtool_rsa2048_leaf.der" >/dev/null 2>&1
for k in rsa2048 p256; do
  certtool --generate-self-signed --inder --v1 --load-privkey "$tmp/$k.ee.key" --template "$T/v1.tmpl" \
    --outder --outfile "$out/certtool_${k}_v1.der" >/dev/null 2>&1
done
certtool --generate-self-signed --inder --hash sha1 --load-privkey "$tmp/rsa2048.ee.key" --template "$T/v1.tmpl" \
  --outder --outfile "$out/certtool_rsa2048_sha1.der" >/dev/null 2>&1 || true
certtool --generate-certificate --load-privkey "$tmp/rsa2048.ee.key" \
  --load-ca-certificate "$out/certtool_rsa2048_ca.der" --inder --load-ca-privkey "$tmp/rsa2048.ca.key" \
  --template "$T/ee_bench.tmpl" --outder --outfile "$out/bench_rsa2048.der" >/dev/null 2>&1
certtool --generate-certificate --load-privkey "$tmp/leaf.key" \
  --load-ca-certificate "$out/certtool_p256_ca.der" --inder --load-ca-privkey "$tmp/p256.ca.key" \
  --template "$T/ee_small.tmpl" --outder --outfile "$out/bench_p256.der" >/dev/null 2>&1

"$tmp/botan_gen" "$out"
fi

# What GnuTLS reads; the fingerprints are checked against certtool's own.
"$tmp/gnutls_expect" $(ls "$out"/*.der | sort) >"$out/expected.txt"
for f in "$out"/*.der; do
  b=$(basename "$f")
  s1=$(certtool --fingerprint --inder --infile "$f")
  s256=$(certtool --fingerprint --hash sha256 --inder --infile "$f")
  awk -v c="$b" -v a="$s1" -v b2="$s256" '
    $1=="cert"{cur=$2} cur==c && $1=="sha1" && $2!=a {bad=1}
    cur==c && $1=="sha256" && $2!=b2 {bad=1} END{exit bad}' "$out/expected.txt" ||
    { echo "fingerprint mismatch for $b"; exit 1; }
done
# The NIST PKITS certificates, read the same way.
pk=$root/test/vectors/pkits
src=${PKITS_DIR:-}
if [ -n "$src" ] && [ -d "$src/certs" ]; then
  mkdir -p "$pk/certs"
  cp "$src"/certs/*.crt "$pk/certs/"
  chmod 644 "$pk"/certs/*.crt
fi
"$tmp/gnutls_expect" $(ls "$pk"/certs/*.crt | sort) >"$pk/expected.txt"
# Seeds of the fuzz targets: a few certificates of each kind and their
# SubjectPublicKeyInfo records.
fz=$root/fuzz/corpus
rm -rf "$fz/x509_fuzz" "$fz/x509_pubkey_fuzz"
mkdir -p "$fz/x509_fuzz" "$fz/x509_pubkey_fuzz"
for f in x509/bench_p256.der x509/bench_rsa2048.der x509/certtool_ed448_ee.der x509/certtool_dsa_ca.der \
         x509/botan_rsapss_ee.der x509/certtool_rsa2048_subca.der x509/certtool_p256_v1.der \
         x509/botan_ed25519_ee.der pkits/certs/ValidCertificatePathTest1EE.crt; do
  b=$(basename "$f"); b=${b%.*}
  install -m 644 "$root/test/vectors/$f" "$fz/x509_fuzz/$b"
  certtool -i --inder --infile "$root/test/vectors/$f" --outfile "$tmp/c.pem" >/dev/null 2>&1
  certtool --pubkey-info --load-certificate "$tmp/c.pem" --outder --outfile "$fz/x509_pubkey_fuzz/$b" \
    >/dev/null 2>&1
done
echo "x509 corpus: $(ls "$out"/*.der | wc -l) certificates in $out"
