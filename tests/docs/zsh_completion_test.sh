#!/bin/sh
# Drives the zsh completion as a sysop meets it: an interactive zsh on a
# terminal of its own (tmux), a line typed, TAB, and the offers on the screen.
# Run by ctest (ZshCompletion) when zsh and tmux are present; 77 skips.
#
#   zsh_completion_test.sh SOURCE_DIR
set -u
command -v zsh >/dev/null 2>&1 && command -v tmux >/dev/null 2>&1 || exit 77
source_dir=$1
scratch=$(mktemp -d)
socket="$scratch/tmux"
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$scratch/bbs" "$scratch/bin"

tmux -S "$socket" new-session -d -x 150 -y 40 \
    "cd '$scratch' && env -i HOME='$scratch' TERM=xterm PATH=/usr/bin:/bin zsh -f"
tmux -S "$socket" send-keys "fpath=('$source_dir/completions' \$fpath); autoload -U compinit; compinit -u -D; PS1='> '" Enter

# The screen once it shows `wanted` (a fixed string), within a few seconds.
screen=""
await() {
    tries=0
    while [ $tries -lt 50 ]; do
        screen=$(tmux -S "$socket" capture-pane -p)
        case $screen in *"$1"*) return 0 ;; esac
        sleep 0.1
        tries=$((tries + 1))
    done
    return 1
}
await "> " || { echo "FAIL: zsh did not start"; exit 1; }

failures=0
# expect LINE WORD...: LINE typed, TAB twice (the list of offers), then each
# WORD on the screen; the line is cleared afterwards.
expect() {
    line=$1
    shift
    tmux -S "$socket" send-keys "$line" Tab Tab
    for word in "$@"; do
        if ! await "$word"; then
            echo "FAIL: '$line': no '$word' among the offers:"
            printf '%s\n' "$screen" | tail -8
            failures=$((failures + 1))
        fi
    done
    tmux -S "$socket" send-keys C-c
    tmux -S "$socket" send-keys C-l
    # Only the prompt on a cleared screen: zsh has taken both keys, and the
    # next line cannot run into this one.
    tries=0
    while [ $tries -lt 50 ]; do
        [ "$(tmux -S "$socket" capture-pane -p | sed '/^ *$/d')" = ">" ] && break
        sleep 0.1
        tries=$((tries + 1))
    done
}

expect "rosterix "            "list" "enable" "disable" "undo" "history" "rollback"
expect "rosterix set "        "access" "expiry-off" "level" "log"
expect "rosterix set log "    "extensive" "friend" "suspicious"
expect "rosterix enable "     "expiry-on" "expiry-off"
expect "rosterix list --for"  "--format"
expect "rosterix undo --dry-run --sh" "--show"
expect "rosterix history --rec" "--records"
expect "rosterix --dir b"     "bbs/" "bin/"
expect "rosterix rollback --k" "--keep-going"

[ $failures -eq 0 ] || { echo "$failures completion(s) wrong"; exit 1; }
echo "all zsh completions right"
