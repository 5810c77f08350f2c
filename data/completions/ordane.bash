# bash completion for ordane(1)

# The "RESOURCE/ACTION" ids that `ordane --actions` lists for the repository on the command
# line (or the current folder). The JSON is read by its shape: a resource's "id" is followed
# by its "kind", an action's by its "label", and an action sits four columns right of its
# resource.
_ordane_action_ids()
{
    local repository=$1
    "${2:-ordane}" --actions "$repository" 2>/dev/null | awk '
        match($0, /^ *"id": "/) {
            indent = RLENGTH - 7; id = substr($0, RLENGTH + 1); sub(/",?$/, "", id); pending = 1; next
        }
        pending && /^ *"kind":/ { resource[indent] = id; pending = 0; next }
        pending && /^ *"label":/ { print resource[indent - 4] "/" id; pending = 0; next }
        { pending = 0 }'
}

_ordane()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n : || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    case $prev in
        --shot)
            COMPREPLY=($(compgen -W 'changes split history branches commit discard empty' -- "$cur"))
            return ;;
        --theme)
            COMPREPLY=($(compgen -W 'dark light' -- "$cur"))
            return ;;
        --scale)
            COMPREPLY=($(compgen -W '1 1.25 1.5 1.75 2 3' -- "$cur"))
            return ;;
        --shot-out|--shots-narrow)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --stage-commit|--value)
            return ;;
        --invoke)
            # The repository the action would run on: the positional argument, else the
            # current folder.
            local repository=. i
            for ((i = 1; i < ${#words[@]}; i++)); do
                [[ $i -eq $cword ]] && continue
                case ${words[i]} in
                    --shot|--shot-out|--shots-narrow|--scale|--theme|--stage-commit|--invoke|--value|--select|--filter) ((i++)) ;;
                    -*) ;;
                    *) repository=${words[i]} ;;
                esac
            done
            COMPREPLY=($(compgen -W "$(_ordane_action_ids "$repository" "${words[0]}")" -- "$cur"))
            declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--stage-commit --shots-narrow --select --filter --actions --invoke --value --shot --shot-out
            --scale --theme --help --version' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
}

complete -F _ordane ordane
