#!/usr/bin/env bash
# The start-up benchmark: builds zarven, zvtool, the demo and the two
# benchmark programs (Release, in build-bench/ unless BUILD_DIR says
# otherwise) and prints each start-up against its baseline. The window runs
# use the display when there is one, else an X server of their own (Xvfb).
#   bench/startup.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-bench}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target zarven zvtool demo_game startup_bench sdl_window_baseline
xvfb=
window=()
if [ -z "${DISPLAY:-}" ]; then
  if command -v Xvfb >/dev/null; then
    # Xvfb writes its display number once it accepts clients.
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n 1 "$number")"
    rm -f "$number"
  else
    echo "No display and no Xvfb: the window run is left out."
    window=(--no-window)
  fi
fi
status=0
"$BUILD/bench/startup_bench" --build "$BUILD" "${window[@]}" "$@" || status=$?
[ -n "$xvfb" ] && kill "$xvfb"
exit "$status"
