#!/usr/bin/env bash
# Installs the Debian packages zarven needs to build and test, when they are
# missing. As root it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

PACKAGES=(cmake ninja-build g++ pkg-config ccache libsdl2-dev libgtest-dev zlib1g-dev libdeflate-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "zarven needs these Debian packages. Run as root:"
  echo "  apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi
