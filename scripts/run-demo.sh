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
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && "$BUILD/src/zarven" --game "$GAME"; then
  exit 0
fi
SHOT="$BUILD/demo-last-frame.png"
echo "No display here: running the demo headless for 5 seconds of game time."
"$BUILD/src/zarven" --game "$GAME" --headless --frames 300 --screenshot "$SHOT"
echo "The demo ran headless and ended normally; its last frame is in $SHOT"
