#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game: in a window when
# a display is available (until the window is closed), otherwise headless for
# a few seconds of game time, writing the last frame to a PNG file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD=${BUILD_DIR:-build}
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
