#!/bin/sh
# Writes the PKCS#12 test containers into test/vectors/pkcs12/ with GnuTLS
# certtool and NSS pk12util (Debian gnutls-bin and libnss3-tools). The tests
# only read the files written here; they never run the tools. Each
# container holds an end-entity key, its certificate and the CA certificate.
# Run from the top of the checkout.
set -eu
out=test/vectors/pkcs12
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

cat >"$tmp/ca.tmpl" <<T
cn = "PKCS12 Test CA"
ca
cert_signing_key
crl_signing_key
expiration_days = 36500
serial = 1
T
cat >"$tmp/ee.tmpl" <<T
cn = "PKCS12 Test End Entity"
signing_key
encryption_key
expiration_days = 36500
serial = 2
T
cat >"$tmp/ee2.tmpl" <<T
cn = "PKCS12 Test EC End Entity"
signing_key
expiration_days = 36500
serial = 3
T

certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$tmp/ca.key" 2>/dev/null
certtool --generate-self-signed --load-privkey "$tmp/ca.key" --template "$tmp/ca.tmpl" \
    --outfile "$out/ca.pem" 2>/dev/null
certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$tmp/ee.key" 2>/dev/null
certtool --generate-certificate --load-privkey "$tmp/ee.key" --load-ca-privkey "$tmp/ca.key" \
    --load-ca-certificate "$out/ca.pem" --template "$tmp/ee.tmpl" --outfile "$out/ee.pem" 2>/dev/null
certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outfile "$tmp/ee2.key" 2>/dev/null
certtool --generate-certificate --load-privkey "$tmp/ee2.key" --load-ca-privkey "$tmp/ca.key" \
    --load-ca-certificate "$out/ca.pem" --template "$tmp/ee2.tmpl" --outfile "$out/ee_ec.pem" 2>/dev/null
cat "$out/ee.pem" "$out/ca.pem" >"$tmp/chain.pem"
cat "$out/ee_ec.pem" "$out/ca.pem" >"$tmp/chain_ec.pem"

# certtool: bag cipher x MAC digest, with a password.
p12() { # name cipher hash key chain password-option...
    name=$1 cipher=$2 hash=$3 key=$4 chain=$5
    shift 5
    certtool --to-p12 --load-privkey "$key" --load-certificate "$chain" \
        --pkcs-cipher "$cipher" --hash "$hash" --p12-name "Test Key" "$@" \
        --outder --outfile "$out/$name.p12" 2>/dev/null </dev/null
}
p12 certtool_aes128_sha1 aes-128 SHA1 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_aes128_sha256 aes-128 SHA256 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_aes256_sha256 aes-256 SHA256 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_3des_sha1 3des-pkcs12 SHA1 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_3des_sha256 3des-pkcs12 SHA256 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_aes256_sha256_ec aes-256 SHA256 "$tmp/ee2.key" "$tmp/chain_ec.pem" --password password
p12 certtool_rc2_40_sha1 rc2-40 SHA1 "$tmp/ee.key" "$tmp/chain.pem" --password password
p12 certtool_empty_password aes-256 SHA256 "$tmp/ee.key" "$tmp/chain.pem" --empty-password
p12 certtool_null_password aes-256 SHA256 "$tmp/ee.key" "$tmp/chain.pem" --null-password
# The bench container: AES-256 bags, PBKDF2-SHA256 with 600000 iterations
# (certtool cannot be told to use fewer).
cp "$out/certtool_aes256_sha256.p12" "$out/bench_aes256.p12"

# NSS pk12util: import into a scratch database, then export.
db="$tmp/nssdb"
mkdir -p "$db"
echo password >"$tmp/pw"
certutil -N -d "sql:$db" --empty-password
certtool --to-p12 --load-privkey "$tmp/ee.key" --load-certificate "$tmp/chain.pem" \
    --pkcs-cipher aes-256 --hash SHA256 --p12-name "Test Key" --password password \
    --outder --outfile "$tmp/in.p12" 2>/dev/null </dev/null
pk12util -i "$tmp/in.p12" -d "sql:$db" -w "$tmp/pw" >/dev/null
certutil -M -n "Test Key" -t "u,u,u" -d "sql:$db" >/dev/null 2>&1 || true
pk12util -o "$out/nss_default.p12" -n "Test Key" -d "sql:$db" -w "$tmp/pw" >/dev/null
pk12util -o "$out/nss_aes128_sha1.p12" -n "Test Key" -d "sql:$db" -w "$tmp/pw" \
    -c AES-128-CBC -C AES-128-CBC -M SHA-1 >/dev/null
pk12util -o "$out/nss_3des.p12" -n "Test Key" -d "sql:$db" -w "$tmp/pw" \
    -c "PKCS #12 V2 PBE With SHA-1 And 3KEY Triple DES-CBC" \
    -C "PKCS #12 V2 PBE With SHA-1 And 3KEY Triple DES-CBC" >/dev/null
echo "written to $out"
