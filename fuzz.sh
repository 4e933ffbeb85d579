#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) in build/fuzz and runs each for the given
# number of seconds (default 60) on its corpus: the committed seeds in fuzz/corpus/NAME and what
# earlier runs found in build/fuzz/corpus/NAME. An input that breaks a target is written into
# fuzz/corpus/NAME as failed-*, to be committed, so every later run tries it again.
# Prints executions and findings per target; exits 1 when any target failed.
# Usage: ./fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")"
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [seconds] [target...]" >&2; exit 2; }
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(frame_decoder receive_walk usbip_wire cert_reader pem_to_text scan_listing
             ftp_settings_reply version_tag split_reply_lines)
fi

export CCACHE_DIR="${CCACHE_DIR:-/work/.ccache}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTALVORIN_FUZZ=ON -DTALVORIN_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

max_len() {
    case "$1" in
        frame_decoder) echo 300 ;;
        usbip_wire) echo 1024 ;;
        cert_reader) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

failed=()
summary=()
for name in "${targets[@]}"; do
    work="build/fuzz/corpus/$name"
    seeds="fuzz/corpus/$name"
    log="build/fuzz/$name.log"
    mkdir -p "$work" "$seeds"
    echo "=== fuzz: $name, ${seconds} s"
    status=0
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
        "build/fuzz/bin/${name}_fuzzer" -max_total_time="$seconds" -max_len="$(max_len "$name")" \
        -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$seeds/failed-" \
        "$work" "$seeds" >"$log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    if ((status != 0)); then
        failed+=("$name")
        tail -40 "$log"
        summary+=("$name: ${runs:-?} executions, FAILED (input in $seeds/failed-*, log $log)")
    else
        summary+=("$name: ${runs:-?} executions, no finding")
    fi
done
echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
((${#failed[@]} == 0))
