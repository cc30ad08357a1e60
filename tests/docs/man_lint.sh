#!/bin/sh
# Checks the manual page with groff (-ww: every warning) and mandoc -Tlint,
# each when present; any message fails. Exit 77 (skipped) when neither is.
#
#   man_lint.sh MANPAGE
set -u
page=$1
checked=0
status=0
if command -v groff >/dev/null 2>&1; then
    checked=1
    out=$(LC_ALL=C groff -man -ww -z "$page" 2>&1) || status=1
    [ -z "$out" ] || { printf 'groff:\n%s\n' "$out"; status=1; }
fi
if command -v mandoc >/dev/null 2>&1; then
    checked=1
    out=$(mandoc -Tlint "$page" 2>&1) || status=1
    [ -z "$out" ] || { printf 'mandoc:\n%s\n' "$out"; status=1; }
fi
if [ "$checked" -eq 0 ]; then
    echo "neither groff nor mandoc is installed: not checked"
    exit 77
fi
exit "$status"
