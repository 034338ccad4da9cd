#!/usr/bin/env zsh
# Prints what zsh offers when Tab is pressed at the end of each command line:
#   zsh_complete.zsh COMPLETION_DIR 'zarven --ga' 'zvtool ' ...
# For each line, a line "@@ LINE" and then the matches, one a line. An
# interactive zsh in a pseudo-terminal loads the completion functions of
# COMPLETION_DIR; its compadd is wrapped to print each match it receives.
emulate -L zsh
zmodload zsh/zpty || exit 1
local dir=$1; shift

zpty z zsh -f -i
zpty -w z "PROMPT= RPROMPT= ; setopt no_beep; fpath=(${(q)dir} \$fpath)"
zpty -w z 'autoload -U compinit && compinit -u -D'
zpty -w z "zstyle ':completion:*' matcher-list ''"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  local h; for h in $hits; do print -r -- "<match>$h</match>"; done
  builtin compadd "$@"
}'
zpty -w z 'bindkey "^I" complete-word; print -r -- "<ready>"'
local out line text n=0
zpty -r z out '*<ready>*' || exit 1
for line in "$@"; do
  (( n++ ))
  zpty -w -n z "$line"$'\t'
  zpty -w -n z $'\C-u'
  zpty -w z "print -r -- '<done$n>'"
  zpty -r z text "*<done$n>*" || exit 1
  print -r -- "@@ $line"
  print -r -- ${(F)${(M)${(f)text//$'\r'/}:#*<match>*}} | sed -e 's/.*<match>//' -e 's/<\/match>.*//' -e '/^$/d'
done
zpty -d z
