#!/usr/bin/env bash
# Installs what is missing, builds, and shows the link driver's request engine at work: real
# exchanges through the engine and its receive thread, with their timing figures.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/normal -G Ninja >/dev/null
cmake --build build/normal -j "$(nproc)" --target link_bench
exec build/normal/bench/link_bench "$@"
