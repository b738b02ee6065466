#!/bin/sh
# Writes the PKCS#7 test data into test/vectors/pkcs7/ and
# test/vectors/pkits/smime/. Run from the top of the checkout.
#
#   ./scripts/pkcs7/regenerate.sh            signers, messages signed by
#                                            GnuTLS certtool, the PKITS
#                                            S/MIME messages split into
#                                            content and signature
#   ./scripts/pkcs7/regenerate.sh verdicts   checks the messages our
#                                            library signed (written by the
#                                            unit test with
#                                            TESSARN_PKCS7_WRITE_OURS set)
#                                            with certtool --p7-verify and
#                                            NSS p7verify; the verdicts go
#                                            to ours/expected.txt
#
# The tests only read the files written here; they never run the tools.
set -eu
out=test/vectors/pkcs7
mkdir -p "$out" "$out/ours"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ "${1:-}" = verdicts ]; then
    : >"$out/ours/expected.txt"
    for m in "$out"/ours/*.p7; do
        name=$(basename "$m" .p7)
        # certtool: the message against the CA, detached ones with the content.
        # The EdDSA signers chain to their own CA.
        ca="$out/ca.pem"
        case $name in *ed25519* | *ed448*) ca="$out/eddsa/ca_ed.pem" ;; esac
        if certtool --p7-verify --inder --infile "$m" --load-ca-certificate "$ca" \
            --load-data "$out/content.txt" >/dev/null 2>&1; then
            ct=ok
        else
            ct=fail
        fi
        # NSS: a scratch database trusting the CA for e-mail signing.
        db="$tmp/db-$name"
        mkdir -p "$db"
        certutil -N -d "sql:$db" --empty-password
        certutil -A -d "sql:$db" -n ca -t "C,C,C" -a -i "$ca"
        if p7verify -d "sql:$db" -c "$out/content.txt" -s "$m" 2>/dev/null \
            | grep -qi "signature is valid"; then
            nss=ok
        else
            nss=fail
        fi
        echo "$name certtool=$ct p7verify=$nss" >>"$out/ours/expected.txt"
    done
    cat "$out/ours/expected.txt"
    exit 0
fi

cat >"$tmp/ca.tmpl" <<T
cn = "PKCS7 Test CA"
ca
cert_signing_key
crl_signing_key
expiration_days = 36500
serial = 1
T
cat >"$tmp/ee.tmpl" <<T
cn = "PKCS7 Test Signer"
email = "signer@example.com"
signing_key
key_agreement
email_protection_key
expiration_days = 36500
T
certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$tmp/ca.key" 2>/dev/null
certtool --generate-self-signed --load-privkey "$tmp/ca.key" --template "$tmp/ca.tmpl" \
    --outfile "$out/ca.pem" 2>/dev/null
for kind in rsa ec; do
    if [ $kind = rsa ]; then
        certtool --generate-privkey --key-type rsa --bits 2048 --outfile "$out/signer_$kind.key" 2>/dev/null
    else
        certtool --generate-privkey --key-type ecdsa --curve secp256r1 \
            --outfile "$out/signer_$kind.key" 2>/dev/null
    fi
    sed "s/^expiration_days.*/&\nserial = $([ $kind = rsa ] && echo 2 || echo 3)/" "$tmp/ee.tmpl" \
        >"$tmp/ee_$kind.tmpl"
    certtool --generate-certificate --load-privkey "$out/signer_$kind.key" \
        --load-ca-privkey "$tmp/ca.key" --load-ca-certificate "$out/ca.pem" \
        --template "$tmp/ee_$kind.tmpl" --outfile "$out/signer_$kind.pem" 2>/dev/null
done
# 1 KiB of text content.
i=0
: >"$out/content.txt"
while [ $i -lt 16 ]; do
    printf 'Line %02d of the signed content, sixty-three characters long...\n' $i >>"$out/content.txt"
    i=$((i + 1))
done

# certtool signatures: attached and detached, with and without a signing
# time, RSA and P-256 signers.
for kind in rsa ec; do
    for mode in p7-sign p7-detached-sign; do
        for t in "" time; do
            name="certtool_${kind}_$(echo $mode | sed 's/p7-//; s/-sign//; s/^sign$/attached/')"
            [ -n "$t" ] && name="${name}_time"
            certtool --$mode ${t:+--p7-time} --hash SHA256 \
                --load-privkey "$out/signer_$kind.key" --load-certificate "$out/signer_$kind.pem" \
                --infile "$out/content.txt" --outder --outfile "$out/$name.p7" 2>/dev/null
        done
    done
done

# PKITS S/MIME messages: multipart/signed with a detached signature. The
# signed content is the first part with its header, lines ending in CRLF;
# the signature is the base64 body of the second part. (certtool
# --smime-to-p7 handles only opaque application/pkcs7-mime messages.)
src=${PKITS_SMIME:?set PKITS_SMIME to the smime folder of the NIST PKITS data}
dst=test/vectors/pkits/smime
mkdir -p "$dst"
for f in "$src"/*.eml; do
    name=$(basename "$f" .eml)
    tr -d '\r' <"$f" | awk -v c="$dst/$name.txt" -v s="$tmp/$name.b64" '
        /^Content-Type: multipart\/signed/ { match($0, /boundary="[^"]*"/);
            b = "--" substr($0, RSTART + 10, RLENGTH - 11); next }
        b != "" && $0 == b { part++; inhead = 1; first = 1; next }
        b != "" && $0 == b "--" { part = 99; next }
        part == 1 { if (!first) printf "\r\n" > c; printf "%s", $0 > c; first = 0; next }
        part == 2 && inhead && $0 == "" { inhead = 0; next }
        part == 2 && !inhead { print > s }'
    # The line break before the boundary belongs to the boundary.
    base64 -d "$tmp/$name.b64" >"$dst/$name.p7s"
done
echo "written to $out and $dst"
