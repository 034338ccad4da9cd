# bash completion for zvtool
# The commands, each command's options, and after them what the command
# reads: source and game folders, ".zpf" archives, save files, ".reg" files.

_zvtool_files()
{
    # Files whose names end in one of the given suffixes (any letter case),
    # and folders to reach them.
    compopt -o filenames 2>/dev/null
    local pattern=$1
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; shopt -s nocaseglob nocasematch
                             compgen -f -- "$cur" | while IFS= read -r f; do
                                 [[ -f $f && $f == $pattern ]] && printf '%s\n' "$f"
                             done)
}

_zvtool()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="version help command-table compile errors disasm text pack list verify unpack bundle frame-set
        save-dump settings registry compiler-link"
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]} options=
    local archive_options="--name-table --script-key"
    case $command in
        version | --version) options="--verbose" ;;
        command-table) options="-o --markdown --help" ;;
        compile) options="-o" ;;
        errors) options="--markdown" ;;
        disasm) options="-o --listing --key" ;;
        text) options="-o --out-dir --closest --key" ;;
        pack) options="-o --store --no-recovery --version -q $archive_options" ;;
        list) options="--json $archive_options" ;;
        verify) options="$archive_options" ;;
        unpack) options="-o $archive_options" ;;
        bundle) options="-o --screen-saver $archive_options" ;;
        frame-set) options="-o --values" ;;
        save-dump) options="--json" ;;
        settings) options="--game" ;;
        registry) options="-o" ;;
        compiler-link) options="--link-id" ;;
    esac
    case $prev in
        --game)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        -o)
            compopt -o filenames 2>/dev/null
            if [[ $command == compile || $command == unpack ]]; then
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return ;;
        --key | --name-table | --script-key | --version | --values | --link-id)
            [[ $command != version && $command != --version ]] && return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    case $command in
        compile | disasm | pack)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        list | verify | unpack) _zvtool_files '*.zpf' ;;
        save-dump) _zvtool_files '*.sd' ;;
        registry)
            if [[ $COMP_CWORD -eq 2 ]]; then
                mapfile -t COMPREPLY < <(compgen -W "import" -- "$cur")
            else
                _zvtool_files '*.reg'
            fi ;;
        bundle | frame-set)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
}
complete -F _zvtool zvtool
