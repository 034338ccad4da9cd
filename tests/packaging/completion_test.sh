#!/usr/bin/env bash
# The bash and zsh completions offer every option of zarven --help and every
# command of zvtool --help, folders after --game, and archives where zvtool
# reads one.
#   completion_test.sh ZARVEN ZVTOOL COMPLETIONS_DIR
set -euo pipefail
zarven=$1 zvtool=$2 completions=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir "game one" game2 "src dir"
touch story.zpf notes.txt save.sd

# What bash offers for LINE, one a line: the line is split into words as
# bash splits it (at blanks, and "=" as a word of its own).
bash_offers() {
  local line=$1
  bash --norc --noprofile -c '
    source "$1/zarven.bash"; source "$1/zvtool.bash"
    line=$2
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    case ${COMP_WORDS[0]} in zarven) _zarven ;; zvtool) _zvtool ;; esac
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions" "$line" | sed 's:/$::' | sort -u
}
# zsh starts once for all the lines (its completion system is slow to load).
zsh_lines=("zarven --" "zarven --game " "zarven --game=ga" "zarven --headless " "zvtool " "zvtool list "
           "zvtool compile " "zvtool pack -" "zvtool registry " "zvtool settings --game ")
zsh_offered=
zsh_offers() {
  awk -v line="@@ $1" '/^@@ / { on = ($0 == line); next } on' <<<"$zsh_offered" |
    sed -e 's/\\\(.\)/\1/g' -e 's:/$::' | sort -u
}

# offers SHELL LINE WORD... : each WORD is offered.  lacks: none is.
offers() {
  local shell=$1 line=$2; shift 2
  local got w; got=$("${shell}_offers" "$line")
  for w in "$@"; do grep -qxF -- "$w" <<<"$got" || fail "$shell: '$line' does not offer '$w' (offers: $(tr '\n' ' ' <<<"$got"))"; done
}
lacks() {
  local shell=$1 line=$2; shift 2
  local got w; got=$("${shell}_offers" "$line")
  for w in "$@"; do ! grep -qxF -- "$w" <<<"$got" || fail "$shell: '$line' offers '$w'"; done
}

zarven_options=$("$zarven" --help | grep -oE -- '(^|[^[:alnum:]-])--[[:alpha:]][[:alnum:]-]*' | sed -E 's/^[^-]+//' | sort -u)
zvtool_commands=$("$zvtool" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | sort -u)
[ -n "$zarven_options" ] && [ -n "$zvtool_commands" ] || fail "--help names no option or command"

shells=(bash)
if command -v zsh >/dev/null; then
  shells+=(zsh)
  zsh_offered=$(zsh "$here/zsh_complete.zsh" "$completions" "${zsh_lines[@]}")
else fail "zsh is not installed (scripts/deps.sh installs it)"; fi
for sh in "${shells[@]}"; do
  # shellcheck disable=SC2086
  offers "$sh" "zarven --" $zarven_options
  offers "$sh" "zarven --game " "game one" game2 "src dir"
  lacks "$sh" "zarven --game " story.zpf notes.txt
  offers "$sh" "zarven --game=ga" "game one" game2
  offers "$sh" "zarven --headless " /info /zvcfg
  # shellcheck disable=SC2086
  offers "$sh" "zvtool " $zvtool_commands
  offers "$sh" "zvtool list " story.zpf
  lacks "$sh" "zvtool list " notes.txt
  offers "$sh" "zvtool compile " "src dir"
  lacks "$sh" "zvtool compile " story.zpf
  offers "$sh" "zvtool pack -" -o --store --no-recovery --name-table
  offers "$sh" "zvtool registry " import
  offers "$sh" "zvtool settings --game " "game one"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "completions: bash and zsh offer the options, commands, folders and archives"
