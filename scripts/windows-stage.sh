#!/usr/bin/env bash
# The Windows stage of ./test.sh: builds the Windows tree (build/windows) with mingw-w64, runs its
# unit tests through wine as CTest's cross-compiling emulator, then the end-to-end step under wine
# against a Linux talvorin-devsim (built in build/normal) with the files ./run.sh windows packs.
# Usage: scripts/windows-stage.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"
build=build/windows

echo "=== build: windows"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$jobs"
# The emulator runs on Linux and serves wine over 127.0.0.1.
cmake -S . -B build/normal -G Ninja >/dev/null
cmake --build build/normal -j "$jobs" --target talvorin-devsim

wine="$(command -v wine64 || true)"
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver || true)"
[[ -n "$wineserver" ]] || wineserver=/usr/lib/wine/wineserver
export WINE="$wine"
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT

# The first wine process of a session starts wineserver and wine's services, which keep the
# standard output and error they inherit open: started from CTest they held its pipes, and the
# first test hung until its time-out. Started here with /dev/null, and kept alive (-p) until the
# end, they hold nothing of CTest's.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

# Most of the time is spent in device time-outs, not on the CPU.
ctest --test-dir "$build" -j "$((jobs * 3))" --output-on-failure
# The end-to-end step runs what ./run.sh windows packs, unpacked into a folder of its own, with
# the probe beside it: the zip's files must run alone.
echo "=== windows: end to end under wine"
TALVORIN_RUN_NO_BUILD=1 ./run.sh windows >/dev/null
unpacked="$build/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$build/talvorin-tools-windows.zip" -d "$unpacked"
cp "$build/bin/kobri_probe.exe" "$unpacked/"
tests/windows/windows_e2e.sh "$unpacked" build/normal/bin/talvorin-devsim
