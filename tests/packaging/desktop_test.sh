#!/usr/bin/env bash
# The desktop entry, the AppStream metadata and the icon: the validators
# accept them, they name each other, and the metadata's newest release is
# the version being built.
#   desktop_test.sh PACKAGING_DIR VERSION
set -euo pipefail
dir=$1 version=$2
id=org.zarven.zarven
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

desktop-file-validate "$dir/$id.desktop" || fail "desktop-file-validate refuses $id.desktop"
appstreamcli validate --no-net --pedantic "$dir/$id.metainfo.xml" || fail "appstreamcli refuses $id.metainfo.xml"

# A folder dropped on the entry or opened with it becomes the game folder;
# started from the menu, the empty field leaves zarven in its usual folder.
grep -qx 'Exec=zarven --game=%f' "$dir/$id.desktop" || fail "the entry does not start zarven with --game=%f"
grep -qx "Icon=$id" "$dir/$id.desktop" || fail "the entry's icon is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$dir/$id.metainfo.xml" ||
  fail "the metadata does not launch $id.desktop"
newest=$(grep -o '<release version="[^"]*"' "$dir/$id.metainfo.xml" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the metadata's newest release is '$newest', the build is $version"

# The icon is an SVG that renders, square.
png=$(mktemp)
trap 'rm -f "$png"' EXIT
if rsvg-convert -w 64 "$dir/$id.svg" -o "$png"; then
  size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$size" = "0 0 0 64 0 0 0 64" ] || fail "the icon renders at a size other than 64 x 64 ($size)"
else
  fail "the icon does not render"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "desktop entry, metadata and icon: valid"
