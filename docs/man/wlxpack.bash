# bash completion for wlxpack: its verbs, and each verb's options.
_wlxpack() {
    local cur prev verb
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "create list test extract bind --help --version" -- "$cur")
        return
    fi
    verb=${COMP_WORDS[1]}
    case $prev in
        --method) mapfile -t COMPREPLY < <(compgen -W "auto 2 10 11" -- "$cur"); return ;;
        -T|--threads) mapfile -t COMPREPLY < <(compgen -W "0 1 2 4 8 $(nproc 2>/dev/null)" -- "$cur"); return ;;
        -d|--directory) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        --comment) return ;;
        --entry-comment) return ;;
        --exclude) return ;;
        --stub|--comment-file|--files-from) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    esac
    local options
    case $verb in
        create) options="-r --recursive -j --junk-paths --paths -@ --files-from --null --exclude
                         -1 -2 -3 -4 -5 -6 -7 -8 -9 --fast --best --method -T --threads
                         -f --force -L --dereference --dos-only --comment --comment-file --entry-comment
                         --archive-only --stub --dos -v --verbose -q --quiet --help" ;;
        list) options="-v --verbose -q --quiet --help" ;;
        test) options="-q --quiet --help" ;;
        extract) options="-d --directory -o --overwrite -n --no-overwrite -q --quiet -T --threads --help" ;;
        bind) options="-f --force --stub --dos --help" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _wlxpack wlxpack
