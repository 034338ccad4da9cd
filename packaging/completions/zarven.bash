# bash completion for zarven
# Options, the game folder after --game (folders only), file names after the
# options that write or read a file, and the game arguments /info and /zvcfg.

_zarven()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--game=DIR": bash splits the word at '=' (COMP_WORDBREAKS).
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]} cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()
    case $prev in
        --game)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --dump-vars | --screenshot | --screenshot-window | --input | --audio-out | --text-log)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --frames | --script-key | --name-table | --date | --font-alias | --gpu-fail | --save-maker | \
            --save-game | --screenshot-at)
            return ;;
    esac
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == -- ]] && return  # the rest are the game's own arguments
    done
    if [[ $cur == -* ]]; then
        local options="--game --headless --frames --real-time --script-key --name-table --dump-vars --input
            --screenshot --screenshot-at --screenshot-window --audio-out --date --text-log --font-alias
            --fullscreen --window --gpu --cpu --gpu-fail --save-maker --save-game --help --version --verbose"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -W "/info /zvcfg" -- "$cur")
}
complete -F _zarven zarven
