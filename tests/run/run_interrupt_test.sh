#!/usr/bin/env bash
# Ctrl+C during ./run.sh's WiFi scan, as a terminal sends it (SIGINT to the script's whole
# process group): the running step must end on a live emulator (no "Failed to Close WiFi direct
# mode !"), the script must exit 130, and no emulator may be left behind.
# Usage: run_interrupt_test.sh SOURCE BUILD
set -uo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "run_interrupt_test: $*" >&2; cat "$work/out" >&2; exit 1; }

# A process group of its own, with SIGINT at its default (a script's background job starts
# with it ignored, and bash would then not trap it).
env -u DISPLAY -u WAYLAND_DISPLAY -u KOBRI_USB HOME="$work" XDG_CONFIG_HOME="$work/config" \
    TALVORIN_RUN_NO_BUILD=1 TALVORIN_BUILD_DIR="$build_dir" \
    setsid env --default-signal=INT "$source_dir/run.sh" >"$work/out" 2>&1 </dev/null &
pid="$!"
for _ in $(seq 1200); do
    grep -q '^--- networks in range' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || fail "run.sh ended before the scan"
    sleep 0.1
done
grep -q '^--- networks in range' "$work/out" || fail "the scan step did not start"
port="$(sed -n 's/^emulator on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out")"
# Three seconds into the scan: it is opening the pass-through, which it closes on its way out.
sleep 3
kill -INT -- "-$pid"
status=0
wait "$pid" || status=$?
cat "$work/out"
((status == 130)) || fail "exit status $status, expected 130"
! grep -q 'Failed to Close WiFi direct mode' "$work/out" || fail "the emulator went before the step"
[[ -n "$port" ]] || fail "no emulator port in the output"
for _ in $(seq 50); do
    ss -Htln "( sport = :$port )" 2>/dev/null | grep -q . || break
    sleep 0.1
done
! ss -Htln "( sport = :$port )" 2>/dev/null | grep -q . || fail "the emulator still listens"
echo "run_interrupt_test: ok"
