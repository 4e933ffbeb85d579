#!/usr/bin/env bash
# ./run.sh with no argument, headless, from a built tree: every step of the demonstration must
# succeed and say so, and both screenshots must be pictures. Usage: run_demo_test.sh SOURCE BUILD
set -uo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -f "$build_dir/run-quillmount.png" "$build_dir/run-meshwarden.png"

# Settings of its own, no display: the dialogs must go to the virtual X server.
# No runtime folder either, as under a plain su or in a container: the script must give Qt one.
# No XDG folders either: the script must give the programs folders of their own under the build,
# and the HOME's own settings and record must stay as they were.
mkdir -p "$work/.config" "$work/.local/share"
env -u DISPLAY -u WAYLAND_DISPLAY -u KOBRI_USB -u QUILLMOUNT_PASSWORD -u MESHWARDEN_PASSPHRASE \
    -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    HOME="$work" \
    TALVORIN_RUN_NO_BUILD=1 TALVORIN_BUILD_DIR="$build_dir" \
    timeout 300 "$source_dir/run.sh" >"$work/out" 2>&1
status=$?
cat "$work/out"

fail() { echo "run_demo_test: $*" >&2; exit 1; }
((status == 0)) || fail "./run.sh exited $status"
expect() {  # extended regular expression a line of the output must match, and what it proves
    grep -Eq -- "$1" "$work/out" || fail "no line proves $2 (expected /$1/)"
}
expect '^emulator on 127\.0\.0\.1:[0-9]+$' "the emulator started"
expect 'MD5' "check printed the fingerprints"
expect '^Verified in the device' "the store was proved by read-back"
expect 'OIB.*12345678903' "status shows the stored OIB"
expect 'matches' "verify compared the device with the files"
expect 'TALVORIN-Office' "the scan listed the emulated networks"
expect 'store[[:space:]]+ok[[:space:]]+DEVSIM0001' "the service record kept the store with the device's serial"
[[ ! -e "$work/.config/Talvorin" ]] || fail "the demo wrote settings into HOME/.config/Talvorin"
[[ ! -e "$work/.local/share/Talvorin" ]] || fail "the demo wrote a record into HOME/.local/share"
# The history step lists the demo's own two rows (the store and the verify), nothing older.
history_rows="$(sed -n '/^--- what the service record says/,/^=> /p' "$work/out" |
    grep -cE '^20[0-9]{2}-[0-9]{2}-[0-9]{2}T')"
((history_rows == 2)) || fail "history listed $history_rows rows, not the demo's two"
expect '^WiFi configuration saved\.$' "the save"
expect '^WiFi connection test passed\.$' "the connection test"
expect '^status: Stored and verified in the device\.$' "the loader's picture shows a Save"
expect '^networks: [1-9]' "the configurator's picture shows a scan with networks listed"
expect '^=== every step succeeded$' "the end"
(($(grep -c '^=> ok$' "$work/out") == 9)) || fail "not all nine steps said ok"
! grep -q '^=> FAILED' "$work/out" || fail "a step failed"
! grep -q 'XDG_RUNTIME_DIR' "$work/out" || fail "Qt warned about XDG_RUNTIME_DIR"
for program in quillmount meshwarden; do
    shot="$build_dir/run-$program.png"
    grep -qx "screenshot: $shot" "$work/out" || fail "no screenshot line for $program"
    [[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
        fail "$shot is not a PNG picture"
done
echo "run_demo_test: ok"
