#!/usr/bin/env bash
# Installs whatever Debian packages are missing, then configures and builds
# every target of the default configuration (`--packages`: packages only).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config ccache git
          libgtest-dev libgmock-dev libbenchmark-dev
          nettle-dev libgmp-dev libgcrypt20-dev libsodium-dev nlohmann-json3-dev libbotan-2-dev python3
          valgrind clang-14 libclang-rt-14-dev)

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
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake --preset default >/dev/null
cmake --build --preset default
