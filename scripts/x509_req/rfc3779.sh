#!/usr/bin/env bash
# Regenerates test/vectors/rfc3779/: certificate chains carrying the RFC 3779
# resource extensions, made by GnuTLS certtool with add_critical_extension.
# The extension values are DER assembled by rfc3779_der.py from the RFC 3779
# ASN.1 definitions; a spec written "text:..." is configuration text instead,
# whose DER this library's builder writes (rfc3779_ext.cc, linked against the
# static library of the build tree, build/ or $BUILD). Keys (Ed25519, in
# keys/) are made once when missing; serials and dates are fixed, so a run
# reproduces the same files. Names given make only those certificates.
#   scripts/x509_req/rfc3779.sh [name...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/rfc3779
keys=$here/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out" "$keys"
ip_oid=1.3.6.1.5.5.7.1.7
as_oid=1.3.6.1.5.5.7.1.8
serial=100
only=" $* "
ext_tool=$tmp/rfc3779_ext

# der_hex as|ip SPEC: the extension value's DER in hex.
der_hex() {
  case $2 in
  text:*)
    if [ ! -x "$ext_tool" ]; then
      local build=${BUILD:-$root/build}
      cmake --build "$build" --target tesscore_static >/dev/null
      g++ -std=c++20 -O1 -I"$root/include" -I"$build/generated" -o "$ext_tool" \
        "$here/rfc3779_ext.cc" "$build/libtesscore.a" -lpthread -ldl
    fi
    "$ext_tool" "$1" "${2#text:}" ;;
  *) python3 "$here/rfc3779_der.py" "$1" "$2" ;;
  esac
}

key() {
  [ -f "$keys/r_$1.key" ] ||
    certtool --generate-privkey --key-type ed25519 --outder --outfile "$keys/r_$1.key" >/dev/null 2>&1
}

# make NAME ISSUER(or -) CA(yes/no) AS-SPEC IP-SPEC (either spec may be "-")
make() {
  local name=$1 issuer=$2 ca=$3 as=$4 ip=$5
  serial=$((serial + 1))
  [ "$only" = "  " ] || [[ $only == *" $name "* ]] || return 0
  key "$name"
  local as_hex= ip_hex=
  [ "$as" = - ] || as_hex=$(der_hex as "$as")
  [ "$ip" = - ] || ip_hex=$(der_hex ip "$ip")
  {
    echo "cn = \"rfc3779 $name\""
    echo "serial = $serial"
    echo "activation_date = \"2026-01-01 00:00:00\""
    echo "expiration_date = \"2046-01-01 00:00:00\""
    if [ "$ca" = yes ]; then echo "ca"; echo "cert_signing_key"; else echo "signing_key"; fi
    [ -z "$as_hex" ] || echo "add_critical_extension = \"$as_oid 0x$as_hex\""
    [ -z "$ip_hex" ] || echo "add_critical_extension = \"$ip_oid 0x$ip_hex\""
  } >"$tmp/$name.tmpl"
  if [ "$issuer" = - ]; then
    certtool --generate-self-signed --inder --load-privkey "$keys/r_$name.key" --template "$tmp/$name.tmpl" \
      --outder --outfile "$out/$name.der" >/dev/null 2>&1
  else
    certtool --generate-certificate --load-privkey "$keys/r_$name.key" \
      --load-ca-certificate "$out/$issuer.der" --inder --load-ca-privkey "$keys/r_$issuer.key" \
      --template "$tmp/$name.tmpl" --outder --outfile "$out/$name.der" >/dev/null 2>&1
  fi
}

make ta - yes "asnum=1-100 rdi=1-50" "v4=10.0.0.0/8 v6=2001:db8::/32"
make ta_inherit - yes "asnum=inherit" "v4=inherit"
make ca_wide ta yes "asnum=1-10 rdi=inherit" "v4=10.0.0.0/8 v6=inherit"
make ca_narrow ta yes "asnum=6-10" "v4=10.0.0.0/8"
make ca_inherit ta yes "asnum=inherit" "v4=inherit"
make ca_inherit2 ca_wide yes "asnum=inherit" "v4=inherit"
make leaf_wide ca_wide no "asnum=5 rdi=7" "v4=10.1.0.0/16 v6=2001:db8:1::/48"
make leaf_narrow ca_narrow no "asnum=5" "v4=10.1.0.0/16"
make leaf_inh ca_inherit no "asnum=5" "v4=10.1.0.0/16"
make leaf_deep ca_inherit2 no "asnum=5" "v4=10.1.0.0/16"
make leaf_noncanon ca_wide no "asnum=1-2,3-4" "-"
make leaf_ipout ca_wide no "asnum=5" "v4=11.0.0.0/8"
make leaf_ta_inherit ta_inherit no "asnum=5" "v4=10.1.0.0/16"
make leaf_plain ca_wide no - -
make leaf_text ta no "text:AS:7, AS:31-39, AS:30, AS:40-49, RDI:inherit" \
  "text:IPv6:2001:db8:5::/48, IPv4:10.9.0.0/16, IPv4:10.8.0.0/16, IPv4:10.2.0.0-10.3.255.255, IPv4:10.4.0.1-10.4.0.6"
echo "wrote $(ls "$out"/*.der | wc -l) certificates to $out"
