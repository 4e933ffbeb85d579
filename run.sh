#!/usr/bin/env bash
# Installs what is missing, builds, and shows the product at work against the device emulator:
#   ./run.sh                    the whole job through the two command-line programs (certificate
#                               check, store, status and verify; WiFi status, scan, save and
#                               test), then both dialogs against the same emulator. Without
#                               $DISPLAY the dialogs open on a virtual X server and a screenshot
#                               of each is saved in build/normal/.
#   ./run.sh meshwarden         the WiFi configurator,
#   ./run.sh quillmount         the certificate loader, each against the emulator alone.
#   ./run.sh bench              every benchmark, one after another, and their ratios in one table.
# TALVORIN_RUN_NO_BUILD=1 skips the install and the build (the tests run the script that way);
# TALVORIN_BUILD_DIR names the build folder (default build/normal).
set -euo pipefail
cd "$(dirname "$0")"
build="${TALVORIN_BUILD_DIR:-build/normal}"
bin="$build/bin"
fixtures="tests/quillmount/fixtures"

what="${1:-demo}"
case "$what" in
    demo) targets=(quillmount meshwarden quillmount-cli meshwarden-cli talvorin-devsim talvorin-screenshots) ;;
    meshwarden|quillmount) targets=("$what" talvorin-devsim talvorin-screenshots) ;;
    bench) targets=(link_bench usbip_bench store_bench module_bench startup_bench idle_bench) ;;
    *) echo "usage: $0 [meshwarden|quillmount|bench]" >&2; exit 2 ;;
esac

if [[ -z "${TALVORIN_RUN_NO_BUILD:-}" ]]; then
    scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ "$what" == bench ]]; then
    # Each benchmark prints its own figures; the lines that carry a ratio to the protocol's floor
    # or to a target are gathered into one table at the end.
    run_bench() {  # name, arguments...
        local name="$1"; shift
        echo "=== $name $*"
        "$bin/$name" "$@" 2>&1 | tee "$work/$name.out" || echo "($name failed)" | tee -a "$work/$name.out"
    }
    run_bench link_bench
    run_bench usbip_bench
    run_bench store_bench
    run_bench module_bench
    run_bench startup_bench
    run_bench idle_bench usbip
    echo
    echo "=== ratios"
    printf '%-14s %s\n' benchmark figure
    for name in link_bench usbip_bench store_bench module_bench startup_bench idle_bench; do
        grep -E 'ratio|x the|x target|target' "$work/$name.out" | sed "s/^ *//" |
            while IFS= read -r line; do printf '%-14s %s\n' "$name" "$line"; done
    done
    exit 0
fi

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
echo "emulator on 127.0.0.1:$port"

# Opens a program under the display there is, or on a virtual X server with a screenshot.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
    pids+=("$!")
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        sleep 0.1
    done
    [[ -s "$work/display" ]] || { cat "$work/xvfb.err" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
}
screenshot() {  # program, picture file
    "$bin/$1" &
    local pid="$!"
    pids+=("$pid")
    # Long enough for the dialog to open and its search to find the emulator (well under a second).
    sleep 3
    "$bin/talvorin-screenshots" --screen "$2"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "screenshot: $2"
}

if [[ "$what" != demo ]]; then
    echo "right-click the dialog for About and Select Language"
    if [[ -n "${DISPLAY:-}" ]]; then
        "$bin/$what" || true
        exit 0
    fi
    start_xvfb
    screenshot "$what" "$build/run-$what.png"
    exit 0
fi

# --- the whole job, as a technician would run it -----------------------------------------------
failed=0
step() {  # title, command...
    local title="$1"; shift
    echo
    echo "--- $title"
    echo "\$ ${*##*/}"
    if "$@"; then
        echo "=> ok"
    else
        echo "=> FAILED (exit $?)"
        failed=1
    fi
}
client="$fixtures/client/rsa-aes256.p12"
root="$fixtures/root/root.cer"
oib=12345678903
export QUILLMOUNT_PASSWORD="Secret-2024"  # the demo fixture's password, not a secret
export MESHWARDEN_PASSPHRASE="demo-passphrase"
network="TALVORIN-Office"

echo
echo "=== Quillmount: load the client certificate, its key, the root certificate, the OIB and"
echo "    the test service's URL into the device, and prove it by read-back"
step "what the files hold" "$bin/quillmount-cli" check --client "$client" --root "$root" \
    --oib "$oib"
# The fixtures come from the project's own test CAs, not named as demo CAs: the test service's
# URL gets the "not from a demo CA" warning, and the demo stores anyway.
step "store into the device (test mode)" "$bin/quillmount-cli" store --oib "$oib" \
    --client "$client" --root "$root" --mode test --yes --ignore-warnings </dev/null
step "what the device holds now" "$bin/quillmount-cli" status
step "does the device hold these files?" "$bin/quillmount-cli" verify --client "$client" \
    --root "$root" --oib "$oib"
step "what the service record says went into which device" "$bin/quillmount-cli" history

echo
echo "=== Meshwarden: configure the device's WiFi module through the pass-through"
step "the module" "$bin/meshwarden-cli" status
step "networks in range" "$bin/meshwarden-cli" scan
step "store $network in the module" "$bin/meshwarden-cli" save --ssid "$network" --auth WPA2PSK
step "join $network, ping, leave" "$bin/meshwarden-cli" test --ssid "$network" --auth WPA2PSK
unset QUILLMOUNT_PASSWORD MESHWARDEN_PASSPHRASE

echo
if [[ -n "${DISPLAY:-}" ]]; then
    echo "=== both dialogs against the same emulator (close one to open the next)"
    "$bin/quillmount" || true
    "$bin/meshwarden" || true
else
    echo "=== both dialogs against the same emulator, on a virtual X server"
    start_xvfb
    screenshot quillmount "$build/run-quillmount.png"
    screenshot meshwarden "$build/run-meshwarden.png"
fi
echo
if ((failed)); then
    echo "=== a step failed"
    exit 1
fi
echo "=== every step succeeded"
