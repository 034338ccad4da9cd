#!/usr/bin/env bash
# Builds every fuzz target with clang, ASan and UBSan and runs each for a
# bounded time (default 60 s) from its seed corpus.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
BUILD=build-fuzz
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZV_BUILD_FUZZERS=ON -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)"
"$BUILD/fuzz/make_seeds" "$BUILD/fuzz/seeds"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(ls "$BUILD/fuzz/seeds"))
# Leaks inside system libraries that we cannot mend are listed in lsan.supp.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for t in "${targets[@]}"; do
  mkdir -p "$BUILD/fuzz/corpus/$t"
  echo "== $t (${SECONDS_EACH}s)"
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    "$BUILD/fuzz/corpus/$t" "$BUILD/fuzz/seeds/$t"
done
