#!/usr/bin/env bash
# The Debian package, as a user gets it: unpacked into a scratch root, its
# programs run. The installed zvtool compiles the sample game and the
# installed zarven runs the result headless.
#   deb_test.sh DEB GAME_SOURCES GAME_FILES
# GAME_SOURCES is the game's script folder; GAME_FILES a game folder made by
# the build whose pictures and sounds go beside the compiled scripts.
set -euo pipefail
deb=$(realpath "$1") sources=$(realpath "$2") files=$(realpath "$3")
failures=0 passes=0
# check DESCRIPTION COMMAND...: the command is one check, passed when it
# succeeds.
check() {
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Depends comes from the programs' shared libraries and the libraries
# they open on first use.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl2 libavcodec libavformat libegl1 libsndfile1 libsystemd0 libfreetype libvorbisfile libc6; do
  check "Depends names $lib" grep -q "$lib" <<<"$depends"
done
check "the package is for amd64" test "$(dpkg-deb --field "$deb" Architecture)" = amd64

dpkg -x "$deb" "$root"
for f in usr/bin/zarven usr/bin/zvtool usr/share/man/man6/zarven.6 usr/share/man/man1/zvtool.1 \
         usr/share/bash-completion/completions/zarven usr/share/bash-completion/completions/zvtool \
         usr/share/zsh/site-functions/_zarven usr/share/zsh/site-functions/_zvtool \
         usr/share/applications/org.zarven.zarven.desktop usr/share/icons/hicolor/scalable/apps/org.zarven.zarven.svg \
         usr/share/metainfo/org.zarven.zarven.metainfo.xml usr/share/doc/zarven/README.md \
         usr/share/doc/zarven/THIRD_PARTY_NOTICES usr/share/doc/zarven/LICENSE; do
  check "the package holds /$f" test -s "$root/$f"
done
unstripped() { readelf -S "$1" | grep -qE '\.(symtab|debug_info)'; }
for p in zarven zvtool; do
  check "/usr/bin/$p is stripped" eval '! unstripped "$root/usr/bin/$p"'
done

zarven=$root/usr/bin/zarven zvtool=$root/usr/bin/zvtool
check "the installed zarven --version runs" "$zarven" --version
check "the installed zvtool version runs" "$zvtool" version

game=$root/game
cp -R "$files/." "$game"
rm -rf "$game/zvbin"
check "the installed zvtool compiles $sources" "$zvtool" compile "$sources" -o "$game"
play() {
  HOME=$root XDG_RUNTIME_DIR=$root XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config \
    "$zarven" --game "$game" --headless --frames 60 --screenshot "$root/shot.png"
}
check "the installed zarven runs the game 60 frames headless" play
check "the installed zarven wrote the game's picture" test -s "$root/shot.png"

echo "package: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
