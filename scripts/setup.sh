#!/usr/bin/env bash
# Installs whatever Debian packages are missing, then configures and builds
# every target of the default configuration (`--packages`: packages only).
#
#   JOBS=n      parallel compile jobs (default: all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

PACKAGES=(build-essential cmake ninja-build pkg-config ccache git
          libgtest-dev libgmock-dev libbenchmark-dev
          nettle-dev libgmp-dev libgcrypt20-dev libsodium-dev nlohmann-json3-dev libbotan-2-dev gnutls-bin libgnutls28-dev python3
          valgrind clang-14 libclang-rt-14-dev lld)
# Interop peers (test/interop): wolfSSL and mbedTLS; GnuTLS and the Botan 2
# static archive come with the packages above.
PACKAGES+=(libwolfssl-dev libmbedtls-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

if [ "${1:-}" = --packages ]; then exit 0; fi
# Paths below the checkout are hashed relative to it, so a clone in another
# folder reuses the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
t0=$SECONDS
# The configuration summary is shown; CMake's own probing only on failure.
if ! out=$(cmake --preset default 2>&1); then
  echo "$out"
  exit 1
fi
grep -v -E '^-- (Check|Detecting|Looking|Performing|The (C|CXX) compiler|Found|Checking)' <<<"$out" || true
cmake --build --preset default -j "$JOBS"
dt=$((SECONDS - t0))
printf '== setup: build/ configured and built in %dm%02ds\n' $((dt / 60)) $((dt % 60))
