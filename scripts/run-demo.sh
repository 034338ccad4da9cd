#!/usr/bin/env bash
# Installs what is missing, builds zarven, zvtool and the demo game (a
# Release build in build-release/, without tests, fuzz drivers or
# benchmarks), and runs the demo: in a window when a display is available
# (until the window is closed), otherwise headless for a few seconds of game
# time, writing the last frame to a PNG file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD=${BUILD_DIR:-build-release}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target zarven zvtool demo_game
GAME="$BUILD/demo/game"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$BUILD/src/zarven" --game "$GAME" || status=$?
  # Closed by the player, or ended with Ctrl+C (130): done. Anything else
  # means no window could be opened after all.
  if [ "$status" -eq 0 ] || [ "$status" -eq 130 ]; then
    exit "$status"
  fi
fi
SHOT="$BUILD/demo-last-frame.png"
echo "No display here: running the demo headless for 5 seconds of game time."
"$BUILD/src/zarven" --game "$GAME" --headless --frames 300 --screenshot "$SHOT"
echo "The demo ran headless and ended normally; its last frame is in $SHOT"
