#!/bin/sh
# The two Ed25519 leaves of the encrypted ClientHello tests, issued by the
# intermediate of make-certs.sh: one for the hidden server name, one for
# the public name of the ECH configuration. Run in this folder after
# make-certs.sh (GnuTLS certtool); the other files are left as they are.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ech_leaf() {  # ech_leaf <name> <cn> <serial> <dns name>
    certtool --generate-privkey --no-text --key-type ed25519 --outfile "$1.key"
    {
        echo "organization = Tessarn test"
        echo "cn = $2"
        echo "serial = $3"
        echo "activation_date = \"2026-01-01 00:00:00\""
        echo "expiration_date = \"2046-01-01 00:00:00\""
        echo "tls_www_server"
        echo "signing_key"
        echo "dns_name = $4"
    } > "$tmp/$1.tmpl"
    certtool --generate-certificate --no-text --load-privkey "$1.key" \
        --load-ca-certificate int-ca.pem --load-ca-privkey int-ca.key \
        --template "$tmp/$1.tmpl" --outfile "$1.pem"
}
ech_leaf ech-inner-leaf 'Tessarn ECH inner leaf' 30 inner.example
ech_leaf ech-public-leaf 'Tessarn ECH public leaf' 31 public.example
