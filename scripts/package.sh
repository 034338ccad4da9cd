#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# zarven_VERSION_amd64.deb in build-release/ (the stripped Release build that
# scripts/run-demo.sh makes too): zarven and zvtool, their man pages,
# completions, desktop entry, icon, metadata and documents, with Depends
# computed from the programs' shared libraries. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=${BUILD_DIR:-build-release}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target zarven zvtool man_pages >&2
(cd "$BUILD" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(zarven VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$BUILD/zarven_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
echo "$deb"
