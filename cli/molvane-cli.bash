# bash completion for molvane-cli: its commands, the options each command
# takes, the values of --order and --passes, and file names where a command or
# option wants one. Installed as bash-completion/completions/molvane-cli, so
# bash-completion loads it the first time molvane-cli is completed.

_molvane_cli() {
    local cur prev words cword split
    _init_completion -s || return

    # Options that take a value, and that value.
    case $prev in
        --order)
            COMPREPLY=($(compgen -W 'z64 v64 n64' -- "$cur"))
            return
            ;;
        --passes)
            COMPREPLY=($(compgen -W '1 2' -- "$cur"))
            return
            ;;
        --dat | --report | --patch | --fixdat | --submission)
            _filedir
            return
            ;;
        --every)
            COMPREPLY=($(compgen -W '1 3 10' -- "$cur"))
            return
            ;;
        --device | --dumper)
            # A drive, a volume label or a name: nothing to guess from here.
            return
            ;;
    esac
    $split && return

    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --order | --passes | --dat | --report | --patch | --device | --dumper | --submission | --fixdat | --every)
                ((i++))
                ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local options
        case $command in
            info) options='--json --dat --device' ;;
            devices) options='--json' ;;
            dump) options='--json --dat --device --no-verify --full --passes --order --report
                           --no-report --dumper --submission' ;;
            dump-many) options='--json --poll --every' ;;
            flash) options='--json --device --check --no-check --full-erase --patch --watch' ;;
            compare) options='--json --device' ;;
            verify) options='--json --dat' ;;
            patch) options='--json' ;;
            collection) options='--json --dat --rename --fixdat' ;;
            *) options='--json --dat --device --help -h --version' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'info devices dump dump-many flash compare verify patch collection' -- "$cur"))
        return
    fi
    case $command in
        dump | flash | compare | verify | patch) _filedir ;;
        collection | dump-many) _filedir -d ;;
    esac
} &&
    complete -F _molvane_cli molvane-cli
