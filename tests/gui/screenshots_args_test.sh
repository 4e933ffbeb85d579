#!/usr/bin/env bash
# talvorin-screenshots' command line without a display: --help is usage and success, an option
# is never taken for a folder (nothing is created), and a wrong line is a usage error.
set -u
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
check() {  # description, expected exit, command...
    local what="$1" want="$2"; shift 2
    "$@" >out.txt 2>err.txt
    local got=$?
    if [[ "$got" != "$want" ]]; then
        echo "FAIL: $what: exit $got, expected $want"; cat out.txt err.txt; failed=1
    fi
}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
check "--help" 0 "$program" --help
grep -q '^usage: talvorin-screenshots FOLDER' out.txt || { echo "FAIL: --help prints no usage"; failed=1; }
grep -q 'STORES those certificates' out.txt || { echo "FAIL: --help does not warn about storing"; failed=1; }
check "-h among others" 0 "$program" shots -h
check "an unknown option" 2 "$program" --frobnicate
grep -q '^usage:' err.txt || { echo "FAIL: no usage on a wrong line"; failed=1; }
check "two folders" 2 "$program" a b
if [[ -n "$(ls -A | grep -v -e '^out.txt$' -e '^err.txt$')" ]]; then
    echo "FAIL: created: $(ls -A)"; failed=1
fi
exit "$failed"
