#!/bin/sh
# Runs the man page's examples as they stand: every "$ " line of an example
# block, in order, on a copy of the sample in a directory of its own, with a
# journal of its own; what the block shows after it is what the program must
# print: its standard output, then its standard error (the program writes
# its data before its last message, as a terminal shows them).
#
#   man_examples_test.sh SOURCE_DIR ROSTERIX
set -u
source_dir=$1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/bbs"
ln -s "$program" "$scratch/bin/rosterix"
cp "$source_dir/samples/Users.Bbs" "$source_dir/samples/UsersTx.Bbs" "$scratch/bbs/"

# The example blocks, groff escapes undone, one line each; blocks apart.
sed -n '/^\.SH EXAMPLES/,/^\.SH SEE ALSO/p' "$source_dir/man/rosterix.1" |
    awk '/^\.EX/ { inside = 1; next } /^\.EE/ { inside = 0; print "@end"; next } inside { print }' |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' >"$scratch/examples"

failures=0
command=""
wanted=""
check() {
    [ -z "$command" ] && return
    got=$(cd "$scratch/bbs" && PATH="$scratch/bin:/usr/bin:/bin" XDG_STATE_HOME="$scratch/state" \
        NO_COLOR=1 sh -c "$command" 2>"$scratch/err"; cat "$scratch/err")
    if [ "$got" != "$wanted" ]; then
        echo "FAIL: \$ $command"
        echo "--- the man page shows:"
        printf '%s\n' "$wanted"
        echo "--- the program prints:"
        printf '%s\n' "$got"
        failures=$((failures + 1))
    fi
    command=""
    wanted=""
}
while IFS= read -r line; do
    case $line in
        "@end") check ;;
        "\$ "*)
            check
            command=${line#\$ }
            ;;
        *)
            if [ -n "$command" ]; then
                wanted=$(printf '%s%s%s' "$wanted" "${wanted:+
}" "$line")
            fi
            ;;
    esac
done <"$scratch/examples"
check

[ $failures -eq 0 ] || { echo "$failures example(s) wrong"; exit 1; }
echo "every example of the man page prints what it shows"
