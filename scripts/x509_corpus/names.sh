#!/usr/bin/env bash
# Regenerates test/vectors/x509_names/: self-signed certificates made by
# GnuTLS certtool carrying DNS, e-mail, SmtpUTF8 mailbox and IP alternative
# names (or only a subject commonName / emailAddress), and verdicts.txt, what
# `certtool --verify-hostname` / `--verify-email` answers for a set of wanted
# names on each:
#   <file> host|email <wanted name> 1|0
# Keys are fresh on every run, so every certificate changes; the verdicts do
# not. The rest of the corpus (regenerate.sh) is not touched.
#   scripts/x509_corpus/names.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509_names
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.der "$out/verdicts.txt"

# name -> template lines (besides the common ones)
declare -A body=(
  [dns_exact]='cn = "names"
dns_name = "www.example.com"
dns_name = "Mixed.Example.ORG"'
  [dns_wild]='cn = "names"
dns_name = "*.b.example"'
  [dns_partial]='cn = "names"
dns_name = "a*.b.example"'
  [dns_infix]='cn = "names"
dns_name = "x*y.b.example"'
  [dns_short]='cn = "names"
dns_name = "*.example"'
  [dns_idna]='cn = "names"
dns_name = "xn--*.b.example"'
  [cn_only]='cn = "cn.example.com"
pkcs9_email = "subject@example.com"'
  [email]='cn = "names"
email = "Alice@Example.com"'
  [mailbox]='cn = "names"
other_name_utf8 = "1.3.6.1.5.5.7.8.9 δοκιμή@παράδειγμα.δοκιμή"'
  [ip]='cn = "names"
ip_address = "192.0.2.7"
ip_address = "2001:db8::1"'
)
# name -> wanted names, "host:..." or "email:..."
declare -A wanted=(
  [dns_exact]='host:www.example.com host:WWW.EXAMPLE.COM host:mixed.example.org host:example.com host:w.www.example.com host:www.example.co'
  [dns_wild]='host:a.b.example host:A.B.EXAMPLE host:b.example host:x.a.b.example host:a-b.b.example host:xn--abc.b.example'
  [dns_partial]='host:a.b.example host:abc.b.example host:b.b.example host:x.abc.b.example'
  [dns_infix]='host:xy.b.example host:xay.b.example host:x*y.b.example'
  [dns_short]='host:a.example host:example'
  [dns_idna]='host:xn--abc.b.example host:xn--.b.example'
  [cn_only]='host:cn.example.com host:other.example.com email:subject@example.com'
  [email]='email:Alice@Example.com email:Alice@example.COM email:alice@Example.com email:Bob@Example.com'
  [mailbox]='email:δοκιμή@παράδειγμα.δοκιμή'
  [ip]='host:192.0.2.7 host:192.0.2.8 host:2001:db8::1 host:2001:DB8:0:0:0:0:0:1 host:2001:db8::2'
)

certtool --generate-privkey --key-type ecdsa --curve secp256r1 --outfile "$tmp/key.pem" >/dev/null 2>&1
for n in $(printf '%s\n' "${!body[@]}" | sort); do
  printf '%s\nserial = 1\nexpiration_days = 3650\nca\ncert_signing_key\nsigning_key\n' \
    "${body[$n]}" >"$tmp/$n.tmpl"
  certtool --generate-self-signed --load-privkey "$tmp/key.pem" --template "$tmp/$n.tmpl" \
    --outfile "$tmp/$n.pem" >/dev/null 2>&1
  certtool --certificate-info --infile "$tmp/$n.pem" --outder --outfile "$out/$n.der" >/dev/null 2>&1
  for w in ${wanted[$n]}; do
    kind=${w%%:*}
    name=${w#*:}
    opt=--verify-email
    [ "$kind" = host ] && opt=--verify-hostname
    certtool --verify --load-ca-certificate "$tmp/$n.pem" --infile "$tmp/$n.pem" "$opt=$name" \
      >"$tmp/out" 2>&1 || true
    # The chain is the trusted certificate itself: only the name decides.
    if grep -q "Chain verification output: Verified" "$tmp/out"; then
      v=1
    elif grep -q "does not match the expected" "$tmp/out"; then
      v=0
    else
      echo "$n $w: unexpected certtool output" >&2
      cat "$tmp/out" >&2
      exit 1
    fi
    printf '%s %s %s %s\n' "$n.der" "$kind" "$name" "$v" >>"$out/verdicts.txt"
  done
done
echo "wrote $out"
