#!/usr/bin/env bash
# Sources completions/rosterix.bash and checks what it offers for a table of
# command lines. Run by ctest (BashCompletion) when bash is present.
#
#   bash_completion_test.sh SOURCE_DIR
set -u
source "$1/completions/rosterix.bash" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bbs" "$scratch/bin" "$scratch/-odd"
touch "$scratch/Users.Bbs"
cd "$scratch" || exit 1

failures=0
# expect LINE WANTED: completes LINE (the cursor at its end; words split as
# bash splits them, '=' a word of its own) and compares the sorted offers.
expect()
{
    local line=$1 wanted=$2 got
    local -a words
    read -r -a words <<<"${line//=/ = }"
    [[ $line == *" " || $line == *"=" ]] && words+=("")
    # "--sex=" is the words "--sex" "=" with the cursor on "=".
    [[ $line == *"=" ]] && unset 'words[-1]'
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _rosterix rosterix "${words[-1]}" "${words[-2]:-}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: '$line': wanted '$wanted', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "rosterix "                          "check disable enable history list rollback set undo"
expect "rosterix l"                         "list"
expect "rosterix --dir bbs e"               "enable"
expect "rosterix --no-color --v"            "--version"
expect "rosterix enable "                   "access expiry-off expiry-on"
expect "rosterix disable expiry-o"          "expiry-off expiry-on"
expect "rosterix enable access "            ""
expect "rosterix set "                      "access expiry-off expiry-on level log"
expect "rosterix set log "                  "extensive friend normal suspicious"
expect "rosterix set LOG s"                 "suspicious"
expect "rosterix --dir bbs set log --sex male n" "normal"
expect "rosterix set level "                ""
expect "rosterix list --sex "               "all female male unknown"
expect "rosterix list --sex f"              "female"
expect "rosterix list --sex="               "all female male unknown"
expect "rosterix list --format=j"           "json"
expect "rosterix list --format "            "csv json text"
expect "rosterix list --w"                  "--wide"
expect "rosterix undo --d"                  "--dir --dry-run"
expect "rosterix check --"                  "-- --cp437 --dir --help --journal --no-color --no-journal"
expect "rosterix --dir "                    "-odd bbs bin"
expect "rosterix --dir b"                   "bbs bin"
expect "rosterix list --journal="           "-odd bbs bin"
expect "rosterix list --journal=bb"         "bbs"
expect "rosterix -- "                       "check disable enable history list rollback set undo"
expect "rosterix set -- log "               "extensive friend normal suspicious"
expect "rosterix list --ha"                 "--has --has-expiry-off --has-expiry-on"
expect "rosterix list --lacks-"             "--lacks-expiry-off --lacks-expiry-on"
expect "rosterix list --n"                  "--name --no-color --no-journal"
expect "rosterix list --has "               ""
expect "rosterix list --records 1-5 --sex f" "female"
expect "rosterix enable --lacks AB "        "access expiry-off expiry-on"
expect "rosterix disable --lacks-expiry-on=A expiry-o" "expiry-off expiry-on"
expect "rosterix set --name J* "            "access expiry-off expiry-on level log"
expect "rosterix enable access A --dry-run --sh" "--show"
expect "rosterix set level 5 --dry-run --show --format " "csv json text"
expect "rosterix undo --s"                  "--show"
expect "rosterix undo --dry-run --show --format " "csv json text"
expect "rosterix history --rec"             "--records"
expect "rosterix history --name J* --sex "  "all female male unknown"
expect "rosterix rollback --"               "-- --cp437 --dir --dry-run --format --help --journal --keep-going --no-color --no-journal --show"
expect "rosterix rollback --keep-going --k" ""
expect "rosterix rollback 2 --dry-run --show --format " "csv json text"
expect "rosterix ro"                        "rollback"
expect "rosterix list --sex M"              "male"
expect "rosterix list --sex F"              "female"
expect "rosterix list --wide --w"           ""
expect "rosterix --no-color list --level 5 --l" "--lacks --lacks-expiry-off --lacks-expiry-on"

# The pass ids after history and undo, from "rosterix history" as the line
# would run it (here a stand-in that lists three passes and notes its words).
cat >"$scratch/bin/rosterix" <<'STANDIN'
#!/usr/bin/env bash
echo "$*" >"${0%/*}/words"
echo "id  time                 edit"
echo "12  2026-12-25 06:32:37  set level 5"
echo " 2  2026-12-25 06:30:00  enable access A"
echo " 1  2026-12-25 06:29:00  undo of 2"
STANDIN
chmod +x "$scratch/bin/rosterix"
PATH=$scratch/bin:$PATH
expect "rosterix undo "                     "1 12 2"
expect "rosterix history 1"                 "1 12"
expect "rosterix undo 12 "                  ""
expect "rosterix undo --dry-run "           "1 12 2"
expect "rosterix rollback "                 "1 12 2"
expect "rosterix rollback --keep-going 1"   "1 12"
expect "rosterix rollback 2 "               ""
expect "rosterix --dir bbs history --journal=j --no-journal " "1 12 2"
words=$(cat "$scratch/bin/words")
if [[ $words != "--dir bbs --journal=j --no-journal history" ]]; then
    echo "FAIL: history ran with '$words'"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "all completions as expected"
