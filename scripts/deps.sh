#!/usr/bin/env bash
# Installs the Debian packages zarven needs to build and test, when they are
# missing. As root it runs apt-get; otherwise it prints the line to run.
# With --bench it also installs what the benchmarks compare against.
set -euo pipefail

PACKAGES=(cmake ninja-build g++ pkg-config ccache libsdl2-dev libgtest-dev zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev
          libogg-dev libvorbis-dev libsndfile1-dev libsnappy-dev libsamplerate0-dev
          libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho libsystemd-dev
          libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev)
# A virtual X server, for the tests that play the sample game and open
# windows on a real X server.
PACKAGES+=(xvfb xauth)
# scdoc writes the man pages; desktop-file-utils, appstream and librsvg2-bin
# check the desktop entry, the metadata and the icon; zsh runs the tests of
# its completions; dpkg-dev computes the Debian package's dependencies.
PACKAGES+=(scdoc desktop-file-utils appstream librsvg2-bin zsh dpkg-dev)
# gettext (msgen, msginit, msgmerge, msgfmt): the translation workflow and its tests.
PACKAGES+=(gettext)
# Google Benchmark runs the archive benchmark; Lua 5.4 is the baseline of the
# script VM benchmark (embedded through pkg-config lua5.4); pixman is the
# baseline of the alpha-blend benchmark.
BENCH_PACKAGES=(libbenchmark-dev lua5.4 liblua5.4-dev libpixman-1-dev)

for arg in "$@"; do
  case "$arg" in
    --bench) PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
  esac
done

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
