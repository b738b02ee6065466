#!/usr/bin/env bash
# Regenerates test/vectors/x509_verify/diff/: certificate chains of 3 to 6
# certificates for RSA-2048, P-256 and Ed25519, made by GnuTLS certtool
# (and, for URI and directory-name constraints, which certtool cannot write,
# by diff_botan_gen over Botan 2's static archive), and expected.txt, the
# verdict of two independent verifiers on each case: `certtool --verify`
# and Botan's x509_path_validate (botan_verify.cc). Keys are fresh on every
# run, so every file changes.
#   scripts/x509_verify/diff_regenerate.sh [build folder, default build]
#
# Every certificate is valid from 2020-01-01 to 2095-01-01 unless the case
# is about time (expired: 2020 to 2021; not yet valid: from 2090), so the
# verdicts do not depend on the day the peers ran. This certtool has no
# option to fix the check time; Botan and our test use 2027-01-01.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
out=$root/test/vectors/x509_verify/diff
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }

cmake --build "$build" --target tessarn_botan_static_archive >/dev/null
for p in diff_botan_gen botan_verify; do
  g++ -std=c++20 -O1 -isystem /usr/include/botan-2 -o "$tmp/$p" "$here/$p.cc" \
      "$build/peers/libbotan-2-notpm.a" -lpthread
done

rm -rf "$out"/*.pem "$out/expected.txt"
mkdir -p "$out"

declare -A keyopts=(
  [rsa]="--key-type rsa --bits 2048"
  [p256]="--key-type ecdsa --curve secp256r1"
  [ed25519]="--key-type ed25519"
)
# EdDSA signs without a separate digest.
declare -A hashopt=([rsa]="--hash sha256" [p256]="--hash sha256" [ed25519]="")

wide=$'activation_date = "2020-01-01 00:00:00"\nexpiration_date = "2095-01-01 00:00:00"'
expired=$'activation_date = "2020-01-01 00:00:00"\nexpiration_date = "2021-01-01 00:00:00"'
notyet=$'activation_date = "2090-01-01 00:00:00"\nexpiration_date = "2095-01-01 00:00:00"'
ca_usage=$'ca\ncert_signing_key\ncrl_signing_key'

serial=1
tmpl() { # file, common name, dates, extra lines
  serial=$((serial + 1))
  printf 'cn = "%s"\norganization = "Tessarn Diff"\ncountry = GB\nserial = %d\n%s\n%s\n' \
    "$2" "$serial" "$3" "$4" >"$1"
}
# cert kind name issuer dates lines: certificate $tmp/<kind>_<name>.pem,
# signed by $tmp/<kind>_<issuer>.pem (self-signed when issuer is "-").
# Keys: one per role (root, ca, leaf) and key type.
cert() {
  local k=$1 name=$2 issuer=$3 dates=$4 lines=$5 role=leaf
  case $name in root) role=root ;; ica*) role=ca ;; esac
  tmpl "$tmp/t.tmpl" "Diff $k $name" "$dates" "$lines"
  if [ "$issuer" = - ]; then
    certtool --generate-self-signed ${hashopt[$k]} --load-privkey "$tmp/$k.$role.key" \
      --template "$tmp/t.tmpl" --no-text --outfile "$tmp/${k}_$name.pem" >/dev/null 2>&1
  else
    local irole=ca
    [ "$issuer" = root ] && irole=root
    certtool --generate-certificate ${hashopt[$k]} --load-privkey "$tmp/$k.$role.key" \
      --load-ca-certificate "$tmp/${k}_$issuer.pem" --load-ca-privkey "$tmp/$k.$irole.key" \
      --template "$tmp/t.tmpl" --no-text --outfile "$tmp/${k}_$name.pem" >/dev/null 2>&1
  fi
}
# One byte of the signature (the last byte of the DER encoding) flipped.
flip() { # kind name
  local f=$tmp/${1}_$2
  certtool -i --infile "$f.pem" --outder --outfile "$f.der" >/dev/null 2>&1
  local n last
  n=$(stat -c %s "$f.der")
  last=$(od -An -tu1 -j $((n - 1)) -N1 "$f.der" | tr -d ' ')
  printf "$(printf '\\%03o' $((last ^ 1)))" | dd of="$f.der" bs=1 seek=$((n - 1)) conv=notrunc 2>/dev/null
  certtool -i --inder --infile "$f.der" --no-text --outfile "$f.pem" >/dev/null 2>&1
}
chain() { # kind case certificates (leaf first)
  local k=$1 c=$2
  shift 2
  : >"$out/${k}_$c.chain.pem"
  for n in "$@"; do cat "$tmp/${k}_$n.pem" >>"$out/${k}_$c.chain.pem"; done
}

# The server purpose is written by its OID: with the "tls_www_server"
# keyword certtool leaves out the e-mail alternative name.
eku_server='key_purpose_oid = 1.3.6.1.5.5.7.3.1'
server=$'signing_key\n'"$eku_server"$'\ndns_name = "www.diff.example"\nemail = "ops@diff.example"\nip_address = "192.0.2.7"'
for k in rsa p256 ed25519; do
  for role in root ca leaf; do
    certtool --generate-privkey ${keyopts[$k]} --no-text --outfile "$tmp/$k.$role.key" >/dev/null 2>&1
  done
  cert "$k" root - "$wide" "$ca_usage"
  cp "$tmp/${k}_root.pem" "$out/${k}_root.pem"
  cert "$k" ica root "$wide" "$ca_usage"
  cert "$k" leaf ica "$wide" "$server"
  chain "$k" good3 leaf ica
  # Six certificates: four intermediates.
  cert "$k" ica2 ica "$wide" "$ca_usage"
  cert "$k" ica3 ica2 "$wide" "$ca_usage"
  cert "$k" ica4 ica3 "$wide" "$ca_usage"
  cert "$k" leaf6 ica4 "$wide" "$server"
  chain "$k" good6 leaf6 ica4 ica3 ica2 ica
  # Validity periods.
  cert "$k" leaf_expired ica "$expired" "$server"
  chain "$k" leaf_expired leaf_expired ica
  cert "$k" leaf_notyet ica "$notyet" "$server"
  chain "$k" leaf_notyet leaf_notyet ica
  cert "$k" ica_expired root "$expired" "$ca_usage"
  cert "$k" leaf_u_expired ica_expired "$wide" "$server"
  chain "$k" ica_expired leaf_u_expired ica_expired
  cert "$k" ica_notyet root "$notyet" "$ca_usage"
  cert "$k" leaf_u_notyet ica_notyet "$wide" "$server"
  chain "$k" ica_notyet leaf_u_notyet ica_notyet
  # Signatures.
  cp "$tmp/${k}_leaf.pem" "$tmp/${k}_leaf_badsig.pem"
  flip "$k" leaf_badsig
  chain "$k" leaf_badsig leaf_badsig ica
  cp "$tmp/${k}_ica.pem" "$tmp/${k}_ica_badsig.pem"
  flip "$k" ica_badsig
  chain "$k" ica_badsig leaf ica_badsig
  # An intermediate whose key usage lacks keyCertSign, and one that is no CA
  # (basic constraints CA:FALSE; certtool then drops keyCertSign too).
  cert "$k" ica_nocertsign root "$wide" $'ca\ncrl_signing_key'
  cert "$k" leaf_u_nocertsign ica_nocertsign "$wide" "$server"
  chain "$k" ica_nocertsign leaf_u_nocertsign ica_nocertsign
  cert "$k" ica_nocakey root "$wide" $'signing_key\ncert_signing_key'
  cert "$k" leaf_u_nocakey ica_nocakey "$wide" "$server"
  chain "$k" ica_not_ca leaf_u_nocakey ica_nocakey
  # Path length: 0 on the first intermediate, then a second one (exceeded);
  # 1 on the first (allowed).
  cert "$k" ica_pl0 root "$wide" "$ca_usage"$'\npath_len = 0'
  cert "$k" ica_pl0_sub ica_pl0 "$wide" "$ca_usage"
  cert "$k" leaf_u_pl0 ica_pl0_sub "$wide" "$server"
  chain "$k" pathlen_exceeded leaf_u_pl0 ica_pl0_sub ica_pl0
  cert "$k" ica_pl1 root "$wide" "$ca_usage"$'\npath_len = 1'
  cert "$k" ica_pl1_sub ica_pl1 "$wide" "$ca_usage"
  cert "$k" leaf_u_pl1 ica_pl1_sub "$wide" "$server"
  chain "$k" pathlen_ok leaf_u_pl1 ica_pl1_sub ica_pl1
  # Name constraints certtool writes: DNS names, e-mail addresses, IP
  # addresses; permitted and excluded subtrees on one intermediate each.
  cert "$k" ica_nc_dns root "$wide" "$ca_usage"$'\nnc_permit_dns = "diff.example"\nnc_exclude_dns = "bad.diff.example"'
  cert "$k" ica_nc_email root "$wide" "$ca_usage"$'\nnc_permit_email = "diff.example"\nnc_exclude_email = "bad@diff.example"'
  cert "$k" ica_nc_ip root "$wide" "$ca_usage"$'\nnc_permit_ip = "192.0.2.0/24"\nnc_exclude_ip = "192.0.2.128/25"'
  nc_leaf() { # kind case issuer subject-alternative-name line
    cert "$1" "leaf_$2" "$3" "$wide" $'signing_key\n'"$eku_server"$'\n'"$4"
    chain "$1" "$2" "leaf_$2" "$3"
  }
  nc_leaf "$k" nc_dns_ok ica_nc_dns 'dns_name = "www.diff.example"'
  nc_leaf "$k" nc_dns_outside ica_nc_dns 'dns_name = "www.other.example"'
  nc_leaf "$k" nc_dns_excluded ica_nc_dns 'dns_name = "www.bad.diff.example"'
  nc_leaf "$k" nc_email_ok ica_nc_email 'email = "ops@diff.example"'
  nc_leaf "$k" nc_email_outside ica_nc_email 'email = "ops@other.example"'
  nc_leaf "$k" nc_email_excluded ica_nc_email 'email = "bad@diff.example"'
  nc_leaf "$k" nc_ip_ok ica_nc_ip 'ip_address = "192.0.2.10"'
  nc_leaf "$k" nc_ip_outside ica_nc_ip 'ip_address = "198.51.100.1"'
  nc_leaf "$k" nc_ip_excluded ica_nc_ip 'ip_address = "192.0.2.200"'
  # Extended key usage: one leaf per purpose, and an intermediate limited
  # to client authentication above a server leaf.
  cert "$k" leaf_client ica "$wide" $'signing_key\ntls_www_client'
  chain "$k" eku_client leaf_client ica
  cert "$k" leaf_email ica "$wide" $'signing_key\nemail_protection_key\nemail = "ops@diff.example"'
  chain "$k" eku_email leaf_email ica
  cert "$k" leaf_code ica "$wide" $'signing_key\ncode_signing_key'
  chain "$k" eku_code leaf_code ica
  cert "$k" ica_eku_client root "$wide" "$ca_usage"$'\ntls_www_client'
  cert "$k" leaf_u_eku_client ica_eku_client "$wide" "$server"
  chain "$k" ica_eku_client leaf_u_eku_client ica_eku_client
  # A wildcard name for the host checks.
  cert "$k" leaf_wild ica "$wide" $'signing_key\n'"$eku_server"$'\ndns_name = "*.wild.diff.example"'
  chain "$k" wildcard leaf_wild ica
done

"$tmp/diff_botan_gen" "$out"

# The verdicts. One row per run:
#   case root chain check value certtool botan
# check is "-", "host", "email", "ip" or "purpose" (server, client, email,
# code); a verdict is "ok" or "fail:" and the peer's reasons, "-" when the
# peer has no such check.
declare -A oid=([server]=1.3.6.1.5.5.7.3.1 [client]=1.3.6.1.5.5.7.3.2
                [email]=1.3.6.1.5.5.7.3.4 [code]=1.3.6.1.5.5.7.3.3)
gnutls_verdict() { # root chain check value
  local opts=()
  case $3 in
    host | ip) opts=(--verify-hostname "$4") ;;
    email) opts=(--verify-email "$4") ;;
    purpose) opts=(--verify-purpose "${oid[$4]}") ;;
  esac
  local text
  text=$(certtool --verify --load-ca-certificate "$out/$1" --infile "$out/$2" "${opts[@]}" 2>&1 |
    grep '^Chain verification output' | tail -1 || true)
  case $text in
    *"Chain verification output: Verified."*) echo ok ;;
    *) # "Not verified. The certificate is NOT trusted. The certificate
       # chain uses expired certificate. ..." -> the sentences after the
       # first two, as dash-joined words.
      echo "$text" | sed -e 's/^Chain verification output: Not verified\. The certificate is NOT trusted\. *//' \
        -e 's/\. *$//' -e 's/\. */,/g' -e 's/^The certificate //; s/,The certificate /,/g; s/ /-/g' \
        -e 's/^/fail:/' | tr 'A-Z' 'a-z' ;;
  esac
}
botan_verdict() { # root chain check value
  case $3:$4 in
    email:* | purpose:email | purpose:code) echo - ;;
    *) "$tmp/botan_verify" "$out/$1" "$out/$2" "$3" "$4" ;;
  esac
}
row() { # case root chain check value
  printf '%s %s %s %s %s %s %s\n' "$1" "$2" "$3" "$4" "$5" \
    "$(gnutls_verdict "$2" "$3" "$4" "$5")" "$(botan_verdict "$2" "$3" "$4" "$5")" >>"$out/expected.txt"
}

{
  echo "# case root chain check value certtool-verdict botan-verdict"
  echo "# written by scripts/x509_verify/diff_regenerate.sh; do not edit"
} >"$out/expected.txt"
for k in rsa p256 ed25519; do
  r=${k}_root.pem
  for c in good3 good6 leaf_expired leaf_notyet ica_expired ica_notyet leaf_badsig ica_badsig \
           ica_nocertsign ica_not_ca pathlen_exceeded pathlen_ok \
           nc_dns_ok nc_dns_outside nc_dns_excluded nc_email_ok nc_email_outside nc_email_excluded \
           nc_ip_ok nc_ip_outside nc_ip_excluded; do
    row "${k}_$c" "$r" "${k}_$c.chain.pem" - -
  done
  for p in server client email code; do
    row "${k}_good3_$p" "$r" "${k}_good3.chain.pem" purpose "$p"
  done
  row "${k}_eku_client_client" "$r" "${k}_eku_client.chain.pem" purpose client
  row "${k}_eku_client_server" "$r" "${k}_eku_client.chain.pem" purpose server
  row "${k}_eku_email_email" "$r" "${k}_eku_email.chain.pem" purpose email
  row "${k}_eku_email_code" "$r" "${k}_eku_email.chain.pem" purpose code
  row "${k}_eku_code_code" "$r" "${k}_eku_code.chain.pem" purpose code
  row "${k}_eku_code_server" "$r" "${k}_eku_code.chain.pem" purpose server
  row "${k}_ica_eku_client_server" "$r" "${k}_ica_eku_client.chain.pem" purpose server
  row "${k}_host_ok" "$r" "${k}_good3.chain.pem" host www.diff.example
  row "${k}_host_case" "$r" "${k}_good3.chain.pem" host WWW.Diff.Example
  row "${k}_host_other" "$r" "${k}_good3.chain.pem" host www.other.example
  row "${k}_host_suffix" "$r" "${k}_good3.chain.pem" host diff.example
  row "${k}_wildcard_ok" "$r" "${k}_wildcard.chain.pem" host a.wild.diff.example
  row "${k}_wildcard_deep" "$r" "${k}_wildcard.chain.pem" host a.b.wild.diff.example
  row "${k}_wildcard_bare" "$r" "${k}_wildcard.chain.pem" host wild.diff.example
  row "${k}_email_ok" "$r" "${k}_good3.chain.pem" email ops@diff.example
  row "${k}_email_other" "$r" "${k}_good3.chain.pem" email dev@diff.example
  row "${k}_ip_ok" "$r" "${k}_good3.chain.pem" ip 192.0.2.7
  row "${k}_ip_other" "$r" "${k}_good3.chain.pem" ip 192.0.2.8
done
for k in botan_rsa botan_p256 botan_ed25519; do
  for c in nc_uri_ok nc_uri_outside nc_uri_excluded nc_dn_ok nc_dn_outside nc_dn_excluded; do
    row "${k}_$c" "${k}_root.pem" "${k}_$c.chain.pem" - -
  done
done
echo "x509 verify differential corpus: $(ls "$out"/*.pem | wc -l) files, $(grep -vc '^#' "$out/expected.txt") rows in $out"
