#!/usr/bin/env bash
# End to end under wine: the Linux emulator on a free port; the Windows probe loads kobri.dll and
# sends 193; then meshwarden-cli.exe status, scan, save and test against it, checked as the Linux
# command-line tests check them. The caller has started (and later stops) the wine session.
# Usage: windows_e2e.sh WINDOWS_BIN_DIR TALVORIN_DEVSIM   (WINE names the wine loader)
set -euo pipefail
winbin="$1"
devsim="$2"
wine="${WINE:-wine64}"

work="$(mktemp -d)"
devsim_pid=""
cleanup() {
    if [[ -n "$devsim_pid" ]]; then
        kill "$devsim_pid" 2>/dev/null || true
        wait "$devsim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$devsim" --port 0 --log >"$work/devsim.out" 2>&1 &
devsim_pid="$!"
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^talvorin-devsim: listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/devsim.out")"
    [[ -n "$port" ]] && break
    kill -0 "$devsim_pid" 2>/dev/null || { cat "$work/devsim.out" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "talvorin-devsim did not start" >&2; exit 1; }
export KOBRI_USB="usbip://127.0.0.1:$port/1-1"
echo "emulator on 127.0.0.1:$port"

failures=0
# check TITLE EXPECTED_CODE EXPECTED_OUTPUT_PATTERN STDIN -- PROGRAM ARGS...
# The output (standard output; CR LF as wine's console writes it made LF) must match the
# extended regular expression, whole.
check() {
    local title="$1" code="$2" pattern="$3" input="$4"
    shift 5
    local got=0
    printf '%b' "$input" | "$wine" "$@" >"$work/out" 2>"$work/err" || got=$?
    tr -d '\r' <"$work/out" >"$work/out.lf"
    local matched=0
    if [[ -z "$pattern" ]]; then
        [[ ! -s "$work/out.lf" ]] && matched=1
    else
        # Bash's own matching: grep would take each line of the pattern as a pattern of its own.
        local text
        text="$(cat "$work/out.lf"; echo .)"
        text="${text%.}"
        [[ "$text" =~ ^${pattern}$ ]] && matched=1
    fi
    if [[ "$got" == "$code" && "$matched" == 1 ]]; then
        echo "ok: $title"
    else
        echo "FAILED: $title (exit $got, expected $code)"
        sed 's/^/  out: /' "$work/out.lf"
        sed 's/^/  err: /' "$work/err"
        failures=$((failures + 1))
    fi
}
logged() {  # TITLE TEXT: what the module received, in the emulator's log, holds TEXT
    # The pass-through carries a command in 32-byte pieces, each logged on a line of its own.
    if sed -n 's/^devsim: module < //p' "$work/devsim.out" | tr -d '\n' | grep -qF -- "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1 (\"$2\" not in the emulator's log)"
        failures=$((failures + 1))
    fi
}

cli="$winbin/meshwarden-cli.exe"
check "kobri.dll by LoadLibrary, _ikobri_entry, SendCommand(193)" 0 \
    'SendCommand\(193\) = 0 in [0-9]+ ms: "P[^"]*"'$'\n' "" -- "$winbin/kobri_probe.exe"
cat "$work/out.lf"
check "status" 0 $'Device connected.\nVersion: <4.41>\nType: RN-171\n' "" -- "$cli" status
check "status in Croatian" 0 $'Uređaj povezan.\nInačica: <4.41>\nVrsta: RN-171\n' "" -- \
    "$cli" --lang hr status
check "scan" 0 $'([^\n]*\n){5}' "" -- "$cli" scan
grep -qF '  Kavana Kod Mosta 11 -61   MIXED' "$work/out.lf" && echo "ok: scan lists Kavana Kod Mosta" ||
    { echo "FAILED: scan lacks Kavana Kod Mosta"; failures=$((failures + 1)); }
MESHWARDEN_PASSPHRASE='tajna 1' check "save (passphrase from the environment)" 0 \
    $'WiFi configuration saved.\n' "" -- "$cli" save --ssid 'Kavana Kod Mosta' --auth MIXED
logged "save sent the SSID" 'set wlan ssid Kavana$Kod$Mosta'
logged "save sent the passphrase" 'set wlan pass tajna$1'
check "save with WEP (passphrase on standard input)" 0 $'WiFi konfiguracija spremljena.\n' \
    'abc\n' -- "$cli" save --ssid Skladiste --auth WEP --language hr
# The key BCrypt's MD5 derives must be the one OpenSSL's derives on Linux.
logged "WEP key derived through BCrypt" 'set wlan key EFEFEEDAE197ED614B582E1490'
check "test" 0 $'WiFi connection test passed.\n' 'abc\n' -- "$cli" test --ssid Skladiste --auth WEP
logged "test pinged" 'ping localhost 2'
check "refused before the device: blank SSID" 2 '' "" -- "$cli" save --ssid '   '

if ((failures > 0)); then
    echo "=== windows end to end: $failures FAILED"
    exit 1
fi
echo "=== windows end to end: all passed"
