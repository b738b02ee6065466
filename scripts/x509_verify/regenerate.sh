#!/usr/bin/env bash
# Regenerates test/vectors/x509_verify/: small chains for the chain
# building and driver tests, all made by GnuTLS certtool, and certtool's own
# verdicts on them (expected.txt). Keys are fresh on every run, so every
# file changes. Certificates only; private keys stay in a temporary folder.
#   scripts/x509_verify/regenerate.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/test/vectors/x509_verify
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v certtool >/dev/null || { echo "certtool missing: scripts/setup.sh --packages"; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.pem "$out"/expected.txt

serial=1
key() { # name, key options
  certtool --generate-privkey $2 --no-text --outfile "$tmp/$1.key" >/dev/null 2>&1
}
tmpl() { # name, common name, extra lines
  serial=$((serial + 1))
  printf 'cn = "%s"\norganization = "Tessarn Verify Test"\nserial = %s\nactivation_date = "2024-01-01 00:00:00"\nexpiration_date = "2044-01-01 00:00:00"\n%s\n' \
    "$2" "$serial" "$3" >"$tmp/$1.tmpl"
}
ca_lines=$'ca\ncert_signing_key\ncrl_signing_key'
ee_lines=$'signing_key\nencryption_key\ntls_www_server'
selfsign() { # name, key, hash, common name, lines
  tmpl "$1" "$4" "$5"
  certtool --generate-self-signed --no-text --hash "$3" --load-privkey "$tmp/$2.key" \
    --template "$tmp/$1.tmpl" --outfile "$out/$1.pem" >/dev/null 2>&1
}
sign() { # name, key, issuer certificate, issuer key, hash, common name, lines
  tmpl "$1" "$6" "$7"
  certtool --generate-certificate --no-text --hash "$5" --load-privkey "$tmp/$2.key" \
    --load-ca-certificate "$out/$3.pem" --load-ca-privkey "$tmp/$4.key" \
    --template "$tmp/$1.tmpl" --outfile "$out/$1.pem" >/dev/null 2>&1
}

rsa="--key-type rsa --bits 2048"
p256="--key-type ecdsa --curve secp256r1"

# root -> inter -> leaf.
key root "$rsa"; key inter "$rsa"; key leaf "$rsa"
selfsign root root sha256 "Verify Root" "$ca_lines"
sign inter inter root root sha256 "Verify Inter" "$ca_lines"
sign leaf leaf inter inter sha256 "leaf.verify.example" "$ee_lines"$'\ndns_name = leaf.verify.example'

# The same intermediate (subject and key) issued by a root outside the store.
key rogue "$rsa"
selfsign rogue_root rogue sha256 "Verify Rogue Root" "$ca_lines"
sign inter_cross inter rogue_root rogue sha256 "Verify Inter" "$ca_lines"

# 1024-bit RSA keys: an intermediate with a leaf below it, and a leaf.
key weak "--key-type rsa --bits 1024"
sign weak_inter weak root root sha256 "Verify Weak Inter" "$ca_lines"
sign weak_inter_leaf leaf weak_inter weak sha256 "weak-inter.verify.example" "$ee_lines"
sign weak_leaf weak inter inter sha256 "weak.verify.example" "$ee_lines"

# SHA-1 signatures: a root self-signed with SHA-1 over a SHA-256 chain, and
# an intermediate that the root signed with SHA-1.
key sha1root "$rsa"
selfsign sha1_root sha1root sha1 "Verify SHA-1 Root" "$ca_lines"
sign sha1_root_inter inter sha1_root sha1root sha256 "Verify SHA-1 Root Inter" "$ca_lines"
sign sha1_root_leaf leaf sha1_root_inter inter sha256 "sha1-root.verify.example" "$ee_lines"
sign sha1_inter inter root root sha1 "Verify SHA-1 Inter" "$ca_lines"
sign sha1_inter_leaf leaf sha1_inter inter sha256 "sha1-inter.verify.example" "$ee_lines"

# A self-signed end entity, and a look-alike: same subject and key, another
# serial number.
key self "$p256"
selfsign self self sha256 "self.verify.example" "$ee_lines"
selfsign self_lookalike self sha256 "self.verify.example" "$ee_lines"

# Two CAs that issued each other (loop_a2 has loop_a's subject and key).
key loopa "$p256"; key loopb "$p256"
selfsign loop_a loopa sha256 "Verify Loop A" "$ca_lines"
sign loop_b loopb loop_a loopa sha256 "Verify Loop B" "$ca_lines"
sign loop_a2 loopa loop_b loopb sha256 "Verify Loop A" "$ca_lines"
sign loop_leaf leaf loop_a loopa sha256 "loop.verify.example" "$ee_lines"

# 100 CAs of one name, each issued by the one before (the first
# self-signed), and a leaf below the last.
key crowd0 "$p256"
selfsign crowd_0 crowd0 sha256 "Verify Crowd CA" "$ca_lines"
: >"$out/crowd.pem"
cat "$out/crowd_0.pem" >>"$out/crowd.pem"
for i in $(seq 1 99); do
  key "crowd$i" "$p256"
  sign "crowd_$i" "crowd$i" "crowd_$((i - 1))" "crowd$((i - 1))" sha256 "Verify Crowd CA" "$ca_lines"
  cat "$out/crowd_$i.pem" >>"$out/crowd.pem"
done
sign crowd_leaf leaf crowd_99 crowd99 sha256 "crowd.verify.example" "$ee_lines"
for i in $(seq 0 99); do rm -f "$out/crowd_$i.pem"; done

# certtool's verdicts: "name: anchors | chain (leaf first) => verdict".
verdict() { # name, anchors, chain files (leaf first)
  local name=$1 anchors=$2; shift 2
  cat $(for a in $anchors; do echo "$out/$a.pem"; done) >"$tmp/ca.pem"
  cat $(for c in "$@"; do echo "$out/$c.pem"; done) >"$tmp/chain.pem"
  local v
  if certtool --verify --load-ca-certificate "$tmp/ca.pem" --infile "$tmp/chain.pem" \
      --verify-profile=low >"$tmp/v.txt" 2>&1; then
    v=verified
  else
    v=rejected
  fi
  echo "$name: $anchors | $* => $v" >>"$out/expected.txt"
}
verdict good root leaf inter
verdict cross "root inter" leaf inter_cross rogue_root
verdict rogue_only root leaf inter_cross rogue_root
verdict sha1_root sha1_root sha1_root_leaf sha1_root_inter
verdict loop root loop_leaf loop_a2 loop_b
verdict crowd root crowd_leaf crowd
echo "x509 verify corpus: $(ls "$out" | wc -l) files in $out"
