#!/bin/sh
# Makes the PKCS#7 and PKCS#12 seed inputs of the pkcs7_check and
# pkcs12_parse fuzz drivers with GnuTLS certtool (run from this folder; the
# outputs are committed, a rerun gives new keys and signatures).
set -eu
out=../corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GNUTLS_PIN=
cat > "$tmp/ca.tmpl" <<'T'
cn = "Fuzz Seed CA"
serial = 1
expiration_days = 36500
ca
cert_signing_key
T
cat > "$tmp/ee.tmpl" <<'T'
cn = "fuzz-seed.example"
serial = 2
expiration_days = 36500
signing_key
email_protection_key
T
certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$tmp/ca.key" 2>/dev/null
certtool --generate-self-signed --load-privkey "$tmp/ca.key" --template "$tmp/ca.tmpl" \
    --outfile "$tmp/ca.pem" 2>/dev/null
certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outfile "$tmp/ee.key" 2>/dev/null
certtool --generate-certificate --load-privkey "$tmp/ee.key" --load-ca-privkey "$tmp/ca.key" \
    --load-ca-certificate "$tmp/ca.pem" --template "$tmp/ee.tmpl" --outfile "$tmp/ee.pem" 2>/dev/null
printf 'detached content of the fuzz seed\n' > "$tmp/content"

d=$out/pkcs7_check_fuzz
mkdir -p "$d"
# Signed data holding its content: one DER object, no bytes after it.
certtool --p7-sign --p7-include-cert --load-privkey "$tmp/ee.key" --load-certificate "$tmp/ee.pem" \
    --infile "$tmp/content" --outder --outfile "$d/attached.der" 2>/dev/null
# Detached signature with its content appended: the trailing bytes are the
# content the driver verifies against.
certtool --p7-sign --p7-detached-sign --p7-include-cert --load-privkey "$tmp/ee.key" \
    --load-certificate "$tmp/ee.pem" --infile "$tmp/content" --outder --outfile "$tmp/det.der" 2>/dev/null
cat "$tmp/det.der" "$tmp/content" > "$d/detached_with_content"
# The detached signature alone: verified without content.
cp "$tmp/det.der" "$d/detached_no_content.der"
# Signed by the CA's RSA key, with time attribute.
certtool --p7-sign --p7-time --load-privkey "$tmp/ca.key" --load-certificate "$tmp/ca.pem" \
    --infile "$tmp/content" --outder --outfile "$d/rsa_attached_time.der" 2>/dev/null
# Not DER at all: nothing decodes.
printf 'not a PKCS#7 object' > "$d/not_der"

d=$out/pkcs12_parse_fuzz
mkdir -p "$d"
certtool --to-p12 --load-privkey "$tmp/ee.key" --load-certificate "$tmp/ee.pem" \
    --p12-name seed --password secret --outder --outfile "$d/password.p12" 2>/dev/null
certtool --to-p12 --load-privkey "$tmp/ee.key" --load-certificate "$tmp/ee.pem" \
    --p12-name seed --empty-password --outder --outfile "$d/no_password.p12" 2>/dev/null
certtool --to-p12 --load-privkey "$tmp/ca.key" --load-certificate "$tmp/ca.pem" \
    --p12-name seed --password "" --outder --outfile "$d/empty_password.p12" 2>/dev/null
# The empty-password file with its last byte (inside the MAC's salt or
# count, at the end of the MacData) changed: the MAC check fails.
cp "$d/empty_password.p12" "$tmp/bad"
size=$(wc -c < "$tmp/bad")
head -c $((size - 25)) "$tmp/bad" > "$d/bad_mac.p12"
tail -c 25 "$tmp/bad" | head -c 1 | od -An -tu1 | { read b; printf "$(printf '\\%03o' $(( (b ^ 1) & 255 )))"; } >> "$d/bad_mac.p12"
tail -c 24 "$tmp/bad" >> "$d/bad_mac.p12"
: > "$d/empty"
