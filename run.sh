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
#   ./run.sh package            builds what the two .deb packages hold and writes them to build/.
#   ./run.sh windows            the Windows build (mingw-w64): kobri.dll, obx_interface.dll and
#                               meshwarden-cli.exe with a README in
#                               build/windows/talvorin-tools-windows.zip.
# TALVORIN_RUN_NO_BUILD=1 skips the install and the build (the tests run the script that way);
# TALVORIN_BUILD_DIR names the build folder (default build/normal).
set -euo pipefail
cd "$(dirname "$0")"
build="${TALVORIN_BUILD_DIR:-build/normal}"
bin="$build/bin"
fixtures="tests/quillmount/fixtures"

what="${1:-demo}"

# The Windows artefact: the three files that run on a technician's Windows computer, in one zip.
if [[ "$what" == windows ]]; then
    windows=build/windows
    zipfile="$windows/talvorin-tools-windows.zip"
    if [[ -z "${TALVORIN_RUN_NO_BUILD:-}" ]]; then
        scripts/install-deps.sh
        cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
        cmake --build "$windows" -j "$(nproc)" --target kobri obx_interface meshwarden-cli
    fi
    stage="$(mktemp -d)"
    trap 'rm -rf "$stage"' EXIT
    cp "$windows/bin/kobri.dll" "$windows/bin/obx_interface.dll" "$windows/bin/meshwarden-cli.exe" \
        "$stage/"
    # Without the debug information that the build keeps for a debugger (most of their size).
    x86_64-w64-mingw32-strip --strip-debug "$stage/kobri.dll" "$stage/obx_interface.dll" \
        "$stage/meshwarden-cli.exe"
    # Windows' Notepad of old wants CR LF.
    sed 's/$/\r/' packaging/windows/README-windows.txt >"$stage/README-windows.txt"
    rm -f "$zipfile"
    # -X: no Unix owner or time extras; -j: the files at the top of the archive.
    zip -q -X -j "$zipfile" "$stage/kobri.dll" "$stage/obx_interface.dll" \
        "$stage/meshwarden-cli.exe" "$stage/README-windows.txt"
    unzip -l "$zipfile" 2>/dev/null || ls -l "$zipfile"
    echo "=> $zipfile"
    exit 0
fi
case "$what" in
    demo) targets=(quillmount meshwarden quillmount-cli meshwarden-cli talvorin-devsim talvorin-screenshots) ;;
    meshwarden|quillmount) targets=("$what" talvorin-devsim talvorin-screenshots) ;;
    bench) targets=(link_bench usbip_bench store_bench module_bench startup_bench idle_bench
                    history_bench cli_cpu_bench quillmount-cli shared_record_bench) ;;
    # Everything the install rules take: programs, command lines, emulator, device libraries and
    # the gzipped man pages and changelog.
    package) targets=(quillmount meshwarden quillmount-cli meshwarden-cli talvorin-devsim kobri
                      obx_interface talvorin_packaging_files) ;;
    *) echo "usage: $0 [meshwarden|quillmount|bench|package|windows]" >&2; exit 2 ;;
esac

# The build's own output goes to a log; the terminal gets one line (ninja's progress, updated in
# place on a terminal) and, on failure, the log's end and its path. The build itself runs in the
# foreground, so Ctrl+C reaches it as usual.
build_quietly() {
    local log="$build/build.log" ticker="" status=0
    mkdir -p "$build"
    echo "=== build: $*" >"$log"
    if [[ -t 1 ]]; then
        while :; do
            printf '\rbuilding %s' "$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n1)"
            sleep 0.5
        done &
        ticker="$!"
        pids+=("$ticker")
    else
        printf 'building ...'
    fi
    { cmake -S . -B "$build" -G Ninja && cmake --build "$build" -j "$(nproc)" --target "$@"; } \
        >>"$log" 2>&1 || status=$?
    if [[ -n "$ticker" ]]; then
        kill "$ticker" 2>/dev/null || true
        wait "$ticker" 2>/dev/null || true
        pids=()
    fi
    local outcome=done
    ((status == 0)) || outcome=FAILED
    if [[ -n "$ticker" ]]; then
        printf '\rbuilding: %s%20s\n' "$outcome" ""
    else
        printf ' %s\n' "$outcome"
    fi
    if ((status != 0)); then
        tail -n 30 "$log" >&2
        echo "the build failed; the whole log is in $log" >&2
        exit 1
    fi
}

work="$(mktemp -d)"
pids=()
# Newest first: the programs and the X server before the emulator they use, which was started
# first, so that a program still ending (closing the pass-through) has its device.
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ -z "${TALVORIN_RUN_NO_BUILD:-}" ]]; then
    scripts/install-deps.sh
    build_quietly "${targets[@]}"
fi

if [[ "$what" == package ]]; then
    # The packages of exactly this build; an older one left in build/ would be installed instead.
    rm -rf "$build/package"
    rm -f build/talvorin-tools_*.deb build/talvorin-devsim_*.deb
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$build/cpack.log" 2>&1 ||
        { cat "$build/cpack.log" >&2; echo "cpack failed; its log is $build/cpack.log" >&2; exit 1; }
    cp "$build"/package/*.deb build/
    ls build/*.deb
    echo "install with: sudo apt install ./build/talvorin-tools_*.deb"
    exit 0
fi

if [[ "$what" == bench ]]; then
    # Each benchmark prints its own figures; the lines that carry a ratio to the protocol's floor
    # or to a target are gathered into one table at the end.
    run_bench() {  # name, arguments...
        local name="$1"; shift
        local out="$work/$name${1:+-$1}.out"
        echo "=== $name $*"
        "$bin/$name" "$@" 2>&1 | tee "$out" || echo "($name failed)" | tee -a "$out"
    }
    run_bench link_bench
    run_bench usbip_bench
    run_bench store_bench
    run_bench module_bench
    run_bench startup_bench
    run_bench idle_bench usbip
    run_bench idle_bench watch
    run_bench history_bench
    run_bench shared_record_bench
    # With BENCH_OTHER_BIN=<another build's bin folder>, side by side with that build.
    run_bench cli_cpu_bench 3 ${BENCH_OTHER_BIN:+"$BENCH_OTHER_BIN"}
    echo
    echo "=== ratios"
    printf '%-14s %s\n' benchmark figure
    for name in link_bench usbip_bench store_bench module_bench startup_bench idle_bench \
        history_bench cli_cpu_bench shared_record_bench; do
        cat "$work/$name"*.out | grep -E 'ratio|x the|x target|target|goal' | sed "s/^ *//" |
            while IFS= read -r line; do printf '%-14s %s\n' "$name" "$line"; done
    done
    exit 0
fi

# The emulator picks a free port and says so on one line once it listens. A session of its own
# keeps Ctrl+C away from it (and from the X server below): the step that is running ends first,
# on the emulator, and cleanup stops the emulator last.
# The programs the demo starts keep their settings and their service record under build/, never in
# the user's own folders (the XDG rules take absolute folders only).
case "$build" in
    /*) demo_home="$build/demo" ;;
    *) demo_home="$PWD/$build/demo" ;;
esac
mkdir -p -m 0700 "$demo_home"
export XDG_CONFIG_HOME="$demo_home/config" XDG_DATA_HOME="$demo_home/data"

setsid "$bin/talvorin-devsim" --port 0 >"$work/devsim.out" 2>&1 </dev/null &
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
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
        2>"$work/xvfb.err" </dev/null &
    pids+=("$!")
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        sleep 0.1
    done
    [[ -s "$work/display" ]] || { cat "$work/xvfb.err" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    # Qt wants a private runtime folder, and says so on every start when there is none.
    if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
        mkdir -m 0700 "$work/runtime"
        export XDG_RUNTIME_DIR="$work/runtime"
    fi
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
# The demo's record starts empty each time, so its history lists this run's rows alone.
rm -rf "$demo_home/data"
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
    echo "=== both dialogs at work against the same emulator, on a virtual X server"
    start_xvfb
    # The loader after a Save and the configurator after a scan, each driven as a technician
    # clicks it; the status line and the list are said as well as shown.
    QUILLMOUNT_CLIENT="$client" QUILLMOUNT_ROOT="$root" QUILLMOUNT_PASSWORD="Secret-2024" \
        "$bin/talvorin-screenshots" --work "$work/shots" >"$work/shots.out" 2>&1 ||
        { cat "$work/shots.out" >&2; failed=1; }
    grep -E '^(status|networks): ' "$work/shots.out" || true
    for program in quillmount meshwarden; do
        picture="$work/shots/${program}_102_$([[ $program == quillmount ]] && echo saved || echo scan).png"
        if [[ -f "$picture" ]]; then
            cp "$picture" "$build/run-$program.png"
            echo "screenshot: $build/run-$program.png"
        else
            echo "no screenshot of $program" >&2
            failed=1
        fi
    done
fi
echo
if ((failed)); then
    echo "=== a step failed"
    exit 1
fi
echo "=== every step succeeded"
