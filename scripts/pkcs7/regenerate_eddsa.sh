#!/bin/sh
# Writes the EdDSA PKCS#7 test data into test/vectors/pkcs7/eddsa/ with
# GnuTLS certtool. Run from the top of the checkout. The tests only read
# the files written here; they never run the tool.
set -eu
out=test/vectors/pkcs7/eddsa
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/ca.tmpl" <<T
cn = "PKCS7 EdDSA Test CA"
ca
cert_signing_key
expiration_days = 36500
serial = 10
T
certtool --generate-privkey --key-type ed25519 --no-text --outfile "$tmp/ca.key" 2>/dev/null
certtool --generate-self-signed --load-privkey "$tmp/ca.key" --template "$tmp/ca.tmpl" \
    --outfile "$out/ca_ed.pem" 2>/dev/null
serial=11
for k in ed25519 ed448; do
    cat >"$tmp/ee.tmpl" <<T
cn = "PKCS7 EdDSA Signer"
email = "signer@example.com"
signing_key
email_protection_key
expiration_days = 36500
serial = $serial
T
    serial=$((serial + 1))
    certtool --generate-privkey --key-type $k --no-text --outfile "$out/signer_$k.key" 2>/dev/null
    certtool --generate-certificate --load-privkey "$out/signer_$k.key" \
        --load-ca-privkey "$tmp/ca.key" --load-ca-certificate "$out/ca_ed.pem" \
        --template "$tmp/ee.tmpl" --outfile "$out/signer_$k.pem" 2>/dev/null
    sign="--load-privkey $out/signer_$k.key --load-certificate $out/signer_$k.pem"
    sign="$sign --infile test/vectors/pkcs7/content.txt --outder"
    certtool --p7-sign $sign --outfile "$out/certtool_${k}_attached.p7" 2>/dev/null
    certtool --p7-detached-sign $sign --outfile "$out/certtool_${k}_detached.p7" 2>/dev/null
    # certtool refuses a signing time with Ed448.
    [ $k = ed25519 ] && certtool --p7-sign --p7-time $sign \
        --outfile "$out/certtool_${k}_attached_time.p7" 2>/dev/null
done
echo "written to $out"
