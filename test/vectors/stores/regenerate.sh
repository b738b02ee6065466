#!/usr/bin/env bash
# Regenerates the store fixtures of this folder with GnuTLS certtool: fresh
# keys on every run, so every file changes together.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing"; exit 1; }
cd "$tmp"

ca() {  # ca <name> <cn> <serial>
  certtool --generate-privkey --key-type ecdsa --curve secp256r1 --no-text --outfile "$1.key" 2>/dev/null
  printf 'cn = "%s"\norganization = "Tessarn Fixtures"\nserial = %s\nexpiration_days = 7300\nca\ncert_signing_key\ncrl_signing_key\n' \
    "$2" "$3" > "$1.tmpl"
  certtool --generate-self-signed --load-privkey "$1.key" --template "$1.tmpl" --no-text \
    --outfile "$1.pem" 2>/dev/null
}

# Two roots that share a subject (different keys), and a third one.
ca root_a1 "Tessarn Twin Root" 101
ca root_a2 "Tessarn Twin Root" 102
ca root_b "Tessarn Other Root" 103
printf 'crl_next_update = 7300\ncrl_number = 7\n' > crl.tmpl
certtool --generate-crl --load-ca-privkey root_b.key --load-ca-certificate root_b.pem \
  --template crl.tmpl --no-text --outfile root_b_crl.pem 2>/dev/null

# The system root bundle: the three roots in this order, with a CRL block
# between them that the root store skips.
cat root_a1.pem root_b_crl.pem root_a2.pem root_b.pem > "$out/sysroots_bundle.pem"
# The same certificates, one DER file each.
for c in root_a1 root_a2 root_b; do
  certtool --certificate-info --infile "$c.pem" --outder --outfile "$out/$c.der" 2>/dev/null
done
certtool --crl-info --infile root_b_crl.pem --outder --outfile "$out/root_b_crl.der" 2>/dev/null
# A PEM bundle for the "file:" store: two certificates and a CRL.
cat root_a1.pem root_b.pem root_b_crl.pem > "$out/certs_and_crl.pem"

# Keys: a PKCS#8 private key in PEM and DER, and the public key in DER.
certtool --generate-privkey --key-type ecdsa --curve secp256r1 --no-text --outfile ec.key 2>/dev/null
certtool --to-p8 --load-privkey ec.key --password '' --outfile "$out/p256_pkcs8.pem" 2>/dev/null
certtool --to-p8 --load-privkey ec.key --password '' --outder --outfile "$out/p256_pkcs8.der" 2>/dev/null
certtool --load-privkey ec.key --pubkey-info --outder --outfile "$out/p256_spki.der" 2>/dev/null
