#!/usr/bin/env bash
# A DLL's export table must be exactly the names given: objdump -p lists the exports by name.
# Usage: dll_exports_test.sh OBJDUMP DLL NAME... [-- DLL NAME...]
set -euo pipefail
objdump="$1"; shift
status=0
while (($# > 0)); do
    dll="$1"; shift
    expected=()
    while (($# > 0)) && [[ "$1" != -- ]]; do expected+=("$1"); shift; done
    (($# > 0)) && shift
    # The rows of "[Ordinal/Name Pointer] Table" look like "	[   0] _ikobri_entry".
    actual="$("$objdump" -p "$dll" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)"
    wanted="$(printf '%s\n' "${expected[@]}" | sort)"
    if [[ "$actual" == "$wanted" ]]; then
        echo "ok: $(basename "$dll") exports $(echo $actual)"
    else
        echo "FAILED: $(basename "$dll") exports [$(echo $actual)], expected [$(echo $wanted)]"
        status=1
    fi
done
exit "$status"
