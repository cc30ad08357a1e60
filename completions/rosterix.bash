# bash completion for rosterix                             -*- shell-script -*-
#
# Completes the commands, their fields and values and the options,
# directories after --dir and --journal, and the pass ids after history,
# undo and rollback (read from the program's own history listing). Needs nothing but bash
# itself (bash-completion loads it from its completions directory on demand).

# Prints the values an option takes, or nothing when it takes none.
_rosterix_values()
{
    case $1 in
        --sex) echo "male female unknown all" ;;
        --format) echo "text csv json" ;;
    esac
}

# Prints the ids of the passes that "PROGRAM [GLOBAL...] history" lists: the
# first column of each line after the header.
_rosterix_pass_ids()
{
    local id rest header=1
    while read -r id rest; do
        if [[ -n $header ]]; then
            header=""
        elif [[ $id =~ ^[0-9]+$ ]]; then
            echo "$id"
        fi
    done < <("$@" history 2>/dev/null)
}

_rosterix()
{
    local cur prev word i
    local -a words=("${COMP_WORDS[@]}")
    local cword=$COMP_CWORD
    cur=${words[cword]}
    COMPREPLY=()

    # With '=' in COMP_WORDBREAKS (bash's default) "--sex=fe" arrives as the
    # three words "--sex" "=" "fe": join them back into one.
    local -a joined=()
    local jcword=0
    for ((i = 0; i < ${#words[@]}; i++)); do
        if [[ ${words[i]} == "=" && ${#joined[@]} -gt 0 && ${joined[-1]} == --* && ${joined[-1]} != *=* ]]; then
            joined[-1]+="="
            if ((i + 1 < ${#words[@]})) && ((i + 1 <= cword)); then
                ((i++))
                joined[-1]+=${words[i]}
            fi
        else
            joined+=("${words[i]}")
        fi
        ((i <= cword)) && jcword=$((${#joined[@]} - 1))
    done
    words=("${joined[@]}")
    cword=$jcword
    cur=${words[cword]}
    prev=""
    ((cword > 0)) && prev=${words[cword - 1]}

    # The options of each command; the global ones go with every command.
    local global="--dir --journal --no-journal --no-color --cp437 --help"
    local selection="--level --sex --has --lacks --has-expiry-on --lacks-expiry-on"
    selection+=" --has-expiry-off --lacks-expiry-off --name --records"
    local -A command_options=(
        [list]="$selection --format --wide"
        [enable]="$selection --dry-run --show --format"
        [disable]="$selection --dry-run --show --format"
        [set]="$selection --dry-run --show --format"
        [check]=""
        [history]="$selection --all --format"
        [undo]="--dry-run --show --format"
        [rollback]="--keep-going --dry-run --show --format"
    )

    # The command, its arguments so far, whether "--" ended the options, and
    # the global options that choose the user files and the journal.
    local command="" ended=""
    local -a args=() files=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended && $word == -* ]]; then
            case $word in
                --dir=* | --journal=* | --no-journal) files+=("$word") ;;
                --dir | --journal) ((i + 1 < cword)) && files+=("$word" "${words[i + 1]}") ;;
            esac
            case $word in
                --dir | --journal | --level | --sex | --format | --has | --lacks | --has-expiry-o[nf] | --lacks-expiry-o[nf] | \
                    --name | --records) ((i++)) ;;
            esac
        elif [[ -z $command ]]; then
            command=$word
        else
            args+=("$word")
        fi
    done

    # The value of an option: "--opt VALUE" or "--opt=VALUE".
    local option="" value=""
    if [[ -z $ended ]]; then
        if [[ $cur == --*=* ]]; then
            option=${cur%%=*}
            value=${cur#*=}
        else
            case $prev in
                --dir | --journal | --level | --sex | --format | --has | --lacks | --has-expiry-o[nf] | \
                    --lacks-expiry-o[nf] | --name | --records)
                    option=$prev
                    value=$cur
                    ;;
            esac
        fi
    fi
    if [[ -n $option ]]; then
        case $option in
            --dir | --journal)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$value")
                ;;
            --sex | --format)
                # The words are taken in any letter case: "M" is male.
                mapfile -t COMPREPLY < <(compgen -W "$(_rosterix_values "$option")" -- "${value,,}")
                ;;
        esac
        # After "--opt=" bash replaces only the text behind the "=" when '='
        # breaks words; otherwise the whole word, so put the option in front.
        if [[ $cur == --*=* && $COMP_WORDBREAKS != *=* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/$option=}")
        fi
        return 0
    fi

    if [[ -z $ended && $cur == -* ]]; then
        local options=$global
        if [[ -z $command ]]; then
            options+=" --version"
        else
            options+=" ${command_options[$command]}"
        fi
        # An option given already is given once only.
        local given="" word
        for word in "${words[@]:1:cword-1}"; do
            [[ $word == --* ]] && given+=" ${word%%=*} "
        done
        local left="" one
        for one in $options; do
            [[ $given == *" $one "* ]] || left+=" $one"
        done
        mapfile -t COMPREPLY < <(compgen -W "$left --" -- "$cur")
        return 0
    fi

    local choices=""
    case $command in
        "") choices="list enable disable set check history undo rollback" ;;
        enable | disable)
            ((${#args[@]} == 0)) && choices="access expiry-on expiry-off"
            ;;
        set)
            if ((${#args[@]} == 0)); then
                choices="level log access expiry-on expiry-off"
            elif ((${#args[@]} == 1)) && [[ ${args[0],,} == log ]]; then
                choices="friend normal suspicious extensive"
            fi
            ;;
        history | undo | rollback)
            ((${#args[@]} == 0)) && choices=$(_rosterix_pass_ids "${words[0]}" "${files[@]}")
            ;;
    esac
    [[ -n $choices ]] && mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
    return 0
}

complete -F _rosterix rosterix
