#!/usr/bin/env bash
# Writes test/vectors/x509_verify/policy/expected.txt: the verdicts NSS
# vfychain (Debian libnss3-tools, run through its PKIX path: -pp) gives the
# PKITS policy paths of paths.txt, with TrustAnchorRootCertificate as the
# only trusted certificate, at a fixed time.
#
# Each path runs once with no policy option ("default": any policy, no
# explicit policy required) and once per policy option "-o OID" (any, p1,
# p2, p3, p6; pN is 2.16.840.1.101.3.2.1.48.N). NSS then takes the OID as
# the whole initial policy set and also requires that a policy of it
# remains, as RFC 5280 initial-explicit-policy does. vfychain has no option
# for the mapping and anyPolicy inhibitions.
#
# Lines: "<PKITS test> <run> valid|invalid".
#   scripts/x509_verify/policy_vfychain.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
certs=$root/test/vectors/pkits/certs
dir=$root/test/vectors/x509_verify/policy
command -v vfychain >/dev/null || { echo "vfychain missing: apt-get install libnss3-tools"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
certutil -N -d "$tmp" --empty-password >/dev/null

nist=2.16.840.1.101.3.2.1.48
runs=("default:" "any:2.5.29.32.0" "p1:$nist.1" "p2:$nist.2" "p3:$nist.3" "p6:$nist.6")
out=$dir/expected.txt.new
{
    echo "# vfychain -pp verdicts of the PKITS policy paths (scripts/x509_verify/policy_vfychain.sh)"
    echo "# $(dpkg-query -W -f '${Package} ${Version}' libnss3-tools 2>/dev/null || echo vfychain)"
    while read -r id path; do
        [[ -z "$id" || "$id" == \#* ]] && continue
        read -r -a chain <<<"$path"
        # vfychain wants the leaf first, then the issuers.
        args=()
        for ((i = ${#chain[@]} - 1; i >= 0; i--)); do args+=("$certs/${chain[i]}.crt"); done
        for run in "${runs[@]}"; do
            name=${run%%:*}
            oid=${run#*:}
            opt=()
            [[ -n "$oid" ]] && opt=(-o "OID.$oid")
            if vfychain -d "$tmp" -pp -u 4 -b 2012010100Z "${opt[@]}" "${args[@]}" \
                -t "$certs/TrustAnchorRootCertificate.crt" >/dev/null 2>&1; then
                echo "$id $name valid"
            else
                echo "$id $name invalid"
            fi
        done
    done <"$dir/paths.txt"
} >"$out"
mv "$out" "$dir/expected.txt"
