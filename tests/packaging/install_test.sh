#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts every file in its place, and
# the installed programs run from there.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zarven bin/zvtool \
         share/man/man6/zarven.6 share/man/man1/zvtool.1 \
         share/bash-completion/completions/zarven share/bash-completion/completions/zvtool \
         share/zsh/site-functions/_zarven share/zsh/site-functions/_zvtool \
         share/applications/org.zarven.zarven.desktop \
         share/icons/hicolor/scalable/apps/org.zarven.zarven.svg \
         share/metainfo/org.zarven.zarven.metainfo.xml \
         share/doc/zarven/README.md share/doc/zarven/LICENSE share/doc/zarven/THIRD_PARTY_NOTICES \
         share/doc/zarven/script-language.md share/doc/zarven/commands.md share/doc/zarven/input.md; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for f in bin/zarven bin/zvtool; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
# Nothing lands outside the FHS places above (no man page sources, no build
# files).
extra=$(cd "$prefix" && find . -type f | grep -vE '^\./(bin/(zarven|zvtool)|share/(man/man[16]/[a-z]+\.[16]|bash-completion/completions/[a-z]+|zsh/site-functions/_[a-z]+|applications/[a-z.]+\.desktop|icons/hicolor/scalable/apps/[a-z.]+\.svg|metainfo/[a-z.]+\.metainfo\.xml|doc/zarven/[A-Za-z_.-]+))$' || true)
[ -z "$extra" ] || fail "unexpected files installed: $extra"

appstreamcli validate-tree --no-net "$prefix" >/dev/null || fail "appstreamcli refuses the installed tree"
out=$("$prefix/bin/zarven" --version) || fail "the installed zarven --version fails"
grep -q '^zarven ' <<<"$out" || fail "the installed zarven --version prints '$out'"
out=$("$prefix/bin/zvtool" version) || fail "the installed zvtool version fails"
grep -q '^zvtool ' <<<"$out" || fail "the installed zvtool version prints '$out'"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install: every file in its place below the prefix"
