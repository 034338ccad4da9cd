#!/usr/bin/env bash
# The man pages name every option and command that --help names, and groff
# reads them without a warning.
#   man_pages_test.sh ZARVEN ZVTOOL MAN_DIR
set -euo pipefail
zarven=$1 zvtool=$2 man_dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The page as plain words: roff escapes and font changes taken out.
plain() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(.*//' "$1"; }

check_page() {
  local page=$1 help=$2 what=$3
  local text
  text=$(plain "$page")
  local names
  names=$(grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' <<<"$help" | sed -E 's/^[^-]+//' | sort -u)
  [ -n "$names" ] || fail "$what: --help names no option"
  local name
  for name in $names; do
    grep -qE -- "(^|[^[:alnum:]-])${name}([^[:alnum:]-]|$)" <<<"$text" || fail "$what: $(basename "$page") does not name $name"
  done
  if command -v groff >/dev/null; then
    local warnings
    warnings=$(groff -man -ww -z "$page" 2>&1) || true
    [ -z "$warnings" ] || fail "$what: groff warns: $warnings"
  fi
}

check_page "$man_dir/zarven.6" "$("$zarven" --help)" zarven
zvtool_help=$("$zvtool" --help)
check_page "$man_dir/zvtool.1" "$zvtool_help" zvtool

# Every command of zvtool --help has its own entry in the COMMANDS section.
commands=$(sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$zvtool_help" | sort -u)
[ -n "$commands" ] || fail "zvtool --help names no command"
section=$(plain "$man_dir/zvtool.1" | sed -n '/^\.SH COMMANDS/,/^\.SH /p')
for c in $commands; do
  grep -qE "^${c}( |,|$)" <<<"$section" || fail "zvtool.1 has no entry for the command $c"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "man pages: every option and command of --help is named"
