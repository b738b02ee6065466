#!/bin/sh
# Makes the test certificates and keys of the TLS tests with GnuTLS certtool
# (Debian package gnutls-bin), so that none of this material comes from the
# code under test. The output is committed beside this script; run it again
# only to renew the set (the keys change on every run, so every test that
# pins a value from these files must be updated with them).
#
#   sh test/certs/make-certs.sh            (writes into test/certs/)
#
# What it makes (PEM unless noted):
#   root-ca.{key,pem}          RSA-2048 root, self-signed
#   int-ca.{key,pem}           ECDSA P-256 intermediate, issued by the root
#   rsa-leaf, rsapss-leaf, p256-leaf, p384-leaf, ed25519-leaf, ed448-leaf
#                              .{key,pem}: end entities issued by int-ca
#   rsa-leaf.der, rsa-leaf-key.der   the RSA leaf and its key in DER
#   expired-leaf.{key,pem}     P-256 leaf whose validity ended in 2021
#   badku-leaf.{key,pem}       RSA-2048 leaf with key encipherment only (no
#                              digitalSignature)
#   root-ca-2.{key,pem}        a second root with the same subject as root-ca
#   rsa-chain.pem              rsa-leaf then int-ca (a chain file)
#   ffdhe2048.pem              the RFC 7919 2048-bit group as DH parameters
#   p256-leaf-enc.key          the P-256 leaf's key as encrypted PKCS#8,
#                              password "tessarn-test"
set -eu
cd "$(dirname "$0")"
command -v certtool >/dev/null || { echo "certtool (gnutls-bin) is needed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

key() {  # key <file> <certtool key options...>
    out=$1; shift
    certtool --generate-privkey --no-text "$@" --outfile "$out"
}

# tmpl <name> <cn> <serial> <extra template lines>
tmpl() {
    f="$tmp/$1.tmpl"
    {
        echo "organization = Tessarn test"
        echo "cn = $2"
        echo "serial = $3"
        echo "activation_date = \"2026-01-01 00:00:00\""
        echo "expiration_date = \"2046-01-01 00:00:00\""
        printf '%s\n' "$4"
    } > "$f"
    echo "$f"
}

ca_lines='ca
cert_signing_key
crl_signing_key'
leaf_lines='tls_www_server
tls_www_client
signing_key
dns_name = localhost
ip_address = 127.0.0.1'

# Root and intermediate.
key root-ca.key --key-type rsa --bits 2048
certtool --generate-self-signed --no-text --load-privkey root-ca.key \
    --template "$(tmpl root 'Tessarn Test Root' 1 "$ca_lines")" --outfile root-ca.pem
key root-ca-2.key --key-type rsa --bits 2048
certtool --generate-self-signed --no-text --load-privkey root-ca-2.key \
    --template "$(tmpl root2 'Tessarn Test Root' 2 "$ca_lines")" --outfile root-ca-2.pem
key int-ca.key --key-type ecdsa --curve secp256r1
certtool --generate-certificate --no-text --load-privkey int-ca.key \
    --load-ca-certificate root-ca.pem --load-ca-privkey root-ca.key \
    --template "$(tmpl int 'Tessarn Test Intermediate' 3 "$ca_lines")" --outfile int-ca.pem

# leaf <name> <cn> <serial> <template lines> <key options...>
leaf() {
    name=$1 cn=$2 serial=$3 lines=$4; shift 4
    key "$name.key" "$@"
    certtool --generate-certificate --no-text --load-privkey "$name.key" \
        --load-ca-certificate int-ca.pem --load-ca-privkey int-ca.key \
        --template "$(tmpl "$name" "$cn" "$serial" "$lines")" --outfile "$name.pem"
}

leaf rsa-leaf 'Tessarn RSA leaf' 10 "$leaf_lines
encryption_key" --key-type rsa --bits 2048
leaf rsapss-leaf 'Tessarn RSA-PSS leaf' 11 "$leaf_lines" --key-type rsa-pss --bits 2048
leaf p256-leaf 'Tessarn P-256 leaf' 12 "$leaf_lines" --key-type ecdsa --curve secp256r1
leaf p384-leaf 'Tessarn P-384 leaf' 13 "$leaf_lines" --key-type ecdsa --curve secp384r1
leaf ed25519-leaf 'Tessarn Ed25519 leaf' 14 "$leaf_lines" --key-type ed25519
leaf ed448-leaf 'Tessarn Ed448 leaf' 15 "$leaf_lines" --key-type ed448
leaf badku-leaf 'Tessarn key-encipherment leaf' 16 'encryption_key
dns_name = localhost' --key-type rsa --bits 2048

# The expired leaf: its own dates replace the common ones.
key expired-leaf.key --key-type ecdsa --curve secp256r1
{
    echo "organization = Tessarn test"
    echo "cn = Tessarn expired leaf"
    echo "serial = 17"
    echo "activation_date = \"2020-01-01 00:00:00\""
    echo "expiration_date = \"2021-01-01 00:00:00\""
    printf '%s\n' "$leaf_lines"
} > "$tmp/expired.tmpl"
certtool --generate-certificate --no-text --load-privkey expired-leaf.key \
    --load-ca-certificate int-ca.pem --load-ca-privkey int-ca.key \
    --template "$tmp/expired.tmpl" --outfile expired-leaf.pem

# DER forms, the chain file and the DH parameters.
certtool --certificate-info --no-text --infile rsa-leaf.pem --outder --outfile rsa-leaf.der
certtool --key-info --no-text --infile rsa-leaf.key --outder --outfile rsa-leaf-key.der
cat rsa-leaf.pem int-ca.pem > rsa-chain.pem
certtool --to-p8 --no-text --load-privkey p256-leaf.key --password tessarn-test \
    --outfile p256-leaf-enc.key
certtool --get-dh-params --sec-param medium --no-text --outfile ffdhe2048.pem 2>/dev/null \
    || certtool --get-dh-params --bits 2048 --no-text --outfile ffdhe2048.pem
echo "made the test certificates in $(pwd)"
