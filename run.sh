#!/usr/bin/env bash
# Installs what is missing, builds, and runs something to look at:
#   ./run.sh [ARGS...]          the link driver's request engine at work (link_bench ARGS...):
#                               real exchanges through the engine and its receive thread, timed.
#   ./run.sh meshwarden         the WiFi configurator,
#   ./run.sh quillmount         the certificate loader, each against the device emulator
#                               (talvorin-devsim). Without $DISPLAY the program runs on a virtual
#                               X server and a screenshot is saved in build/normal/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/normal -G Ninja >/dev/null

case "${1:-}" in
    meshwarden) program=meshwarden; target=meshwarden ;;
    quillmount) program=quillmount; target=quillmount ;;
    *)
        cmake --build build/normal -j "$(nproc)" --target link_bench
        exec build/normal/bin/link_bench "$@"
        ;;
esac

cmake --build build/normal -j "$(nproc)" --target "$target" talvorin-devsim talvorin-screenshots
bin=build/normal/bin
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The emulator picks a free port and says so on one line once it listens.
"$bin/talvorin-devsim" --port 0 >"$work/devsim.out" 2>&1 &
pids+=("$!")
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^talvorin-devsim: listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/devsim.out")"
    [[ -n "$port" ]] && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$work/devsim.out" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "talvorin-devsim did not start" >&2; exit 1; }
export KOBRI_USB="usbip://127.0.0.1:$port/1-1"
echo "emulator on 127.0.0.1:$port; right-click the dialog for About and Select Language"

if [[ -n "${DISPLAY:-}" ]]; then
    "$bin/$program" || true
    exit 0
fi

# No display: a virtual X server tells its display number on fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=("$!")
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { cat "$work/xvfb.err" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
"$bin/$program" &
pids+=("$!")
# Long enough for the dialog to open and its search to find the emulator (well under a second).
sleep 3
shot="build/normal/run-$1.png"
"$bin/talvorin-screenshots" --screen "$shot"
echo "screenshot: $shot"
