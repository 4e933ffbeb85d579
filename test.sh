#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite: the normal build (everything, GUI
# tests included), then everything that is not a widget under ThreadSanitizer, everything (GUI
# tests included) under AddressSanitizer+UBSan; then a short run of each fuzz target; then the
# Windows tree (mingw-w64) with its tests under wine. Usage:
# ./test.sh [all|normal|tsan|asan|fuzz|windows]
set -euo pipefail
cd "$(dirname "$0")"
which="${1:-all}"
case "$which" in all|normal|tsan|asan|fuzz|windows) ;; *) echo "usage: $0 [all|normal|tsan|asan|fuzz|windows]" >&2; exit 2;; esac

scripts/install-deps.sh

jobs="$(nproc)"
run_build() {
    local name="$1"; shift
    echo "=== build: $name"
    # set -e does not apply inside a function called from an || list: check every step.
    cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null || return 1
    cmake --build "build/$name" -j "$jobs" || return 1
    # Most slow cases wait on device time-outs rather than the CPU, so run more than one per core.
    ctest --test-dir "build/$name" -j "$((jobs * 3))" --output-on-failure || return 1
}

# Each GUI test program once more, as one whole process per program: ctest runs one case per
# process, which hides a case that depends on what an earlier one left in the process (the link
# driver reads KOBRI_USB once, a device library not found stays unfound). The programs run in
# parallel, each with its own emulator; the figure is the wall time of all of them.
run_gui_programs_whole() {
    local build="$1" logs="$1/gui-whole" start="$SECONDS" status=0 i
    local pids=() names=()
    echo "=== GUI test programs, each run whole"
    mkdir -p "$logs"
    for program in "$build"/bin/*_gui_test; do
        [[ -x "$program" ]] || continue
        names+=("$(basename "$program")")
        QT_QPA_PLATFORM=offscreen timeout 900 "$program" >"$logs/${names[-1]}.log" 2>&1 &
        pids+=("$!")
    done
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            echo "${names[$i]}: passed"
        else
            echo "${names[$i]}: FAILED run whole (log: $logs/${names[$i]}.log)"
            grep -E '^(FAIL!|QFATAL)|Loc:' "$logs/${names[$i]}.log" | head -20
            status=1
        fi
    done
    echo "GUI test programs run whole: ${#pids[@]} in $((SECONDS - start)) s"
    return "$status"
}

failed=()
if [[ "$which" == all || "$which" == normal ]]; then
    run_build normal || failed+=(normal)
    if [[ ! " ${failed[*]} " =~ " normal " ]]; then
        run_gui_programs_whole build/normal || failed+=(gui-whole)
    fi
    # The .deb packages of the normal build: lintian, desktop files, the unpacked programs.
    if [[ ! " ${failed[*]} " =~ " normal " ]]; then
        echo "=== packages"
        packaging/check-package.sh build/normal || failed+=(packages)
    fi
fi
if [[ "$which" == all || "$which" == tsan ]]; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        run_build tsan -DTALVORIN_SANITIZE=thread -DTALVORIN_GUI=OFF || failed+=(tsan)
fi
if [[ "$which" == all || "$which" == asan ]]; then
    # The GUI tests too: AddressSanitizer needs no instrumented Qt. Leaks inside the system's
    # font and display libraries are theirs, not ours.
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$PWD/tests/gui/lsan_suppressions.txt" \
        run_build asan -DTALVORIN_SANITIZE=address || failed+=(asan)
fi
# libFuzzer targets: a few seconds each on its corpus, inputs that once failed included.
if [[ "$which" == all || "$which" == fuzz ]]; then
    echo "=== build: fuzz"
    ./fuzz.sh 5 || failed+=(fuzz)
fi
# Windows: kobri.dll, obx_interface.dll, meshwarden-cli.exe and their unit tests under wine, then
# the end-to-end step against the Linux emulator.
if [[ "$which" == all || "$which" == windows ]]; then
    scripts/windows-stage.sh "$jobs" || failed+=(windows)
fi
if ((${#failed[@]} > 0)); then
    echo "=== FAILED builds: ${failed[*]}"
    exit 1
fi
echo "=== all requested builds passed"
