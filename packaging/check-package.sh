#!/usr/bin/env bash
# Builds the .deb packages of a build folder and checks them as a user's machine would see them:
# lintian (errors and warnings fail; overrides carry their reasons), desktop-file-validate,
# appstreamcli validate, both programs started offscreen from the unpacked packages against the
# unpacked emulator, each finding its device library in the package's private folder and keeping
# its settings under the program's own name, and both command lines run the same way
# (meshwarden-cli scan, quillmount-cli status); then each program's --version and every man page
# through man -l.
# Usage: packaging/check-package.sh BUILD_FOLDER   (after the build folder has been built)
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

echo "--- cpack"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$build"/package/*.deb)
shopt -u nullglob
((${#debs[@]} == 2)) || { cat "$work/cpack.log" >&2; fail "expected two packages, got: ${debs[*]}"; }
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

# lintian takes the longest; it runs while the rest is checked.
lintian --fail-on error,warning --display-info "${debs[@]}" >"$work/lintian.log" 2>&1 &
lintian_pid="$!"
pids+=("$lintian_pid")

root="$work/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done

echo "--- desktop entries and metainfo"
shopt -s nullglob
desktops=("$root"/usr/share/applications/*.desktop)
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
shopt -u nullglob
((${#desktops[@]} == 2 && ${#metainfos[@]} == 2)) ||
    fail "expected two desktop entries and two metainfo files"
desktop-file-validate "${desktops[@]}" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfos[@]}" || fail "appstreamcli validate"
for desktop in "${desktops[@]}"; do
    exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
    icon="$(sed -n 's/^Icon=//p' "$desktop")"
    [[ -x "$root/usr/bin/$exec_line" ]] || fail "$desktop: Exec=$exec_line is not in the package"
    [[ -f "$root/usr/share/icons/hicolor/64x64/apps/$icon.png" ]] ||
        fail "$desktop: icon $icon is not in the package"
done

echo "--- the unpacked programs against the unpacked emulator"
"$root/usr/bin/talvorin-devsim" --port 0 >"$work/devsim.out" 2>&1 &
devsim_pid="$!"
pids+=("$devsim_pid")
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^talvorin-devsim: listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/devsim.out")"
    [[ -n "$port" ]] && break
    kill -0 "$devsim_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$port" ]] || { cat "$work/devsim.out" >&2; fail "the unpacked talvorin-devsim did not start"; }

# A program passes when its library search loaded the library from the package's private folder
# (the last path tried is the one loaded), the link driver it loaded holds a USB/IP connection to
# the emulator, and its settings are kept under the program's own name.
connected() {
    [[ "$(ss -Htnp state established "( dport = :$port )" 2>/dev/null)" == *"pid=$1,"* ]]
}
# The library a program's debug trace says it loaded; it must be the package's private copy.
# Run it in a command substitution followed by `|| exit 1`: its fail ends only that subshell.
loaded_from() {  # program, library, debug log
    local tried
    tried="$(grep -A1 -F '>>>> LoadLibrary OK ! <<<<' "$3" | tail -n1)"
    [[ "${tried##*, }" == "$root/usr/bin/../lib/talvorin/$2" ]] ||
        fail "$1: loaded from somewhere else: $tried"
    echo "${tried##*, }"
}
check_program() {
    local program="$1" library="$2" settings="$3"
    local log="$work/$program.log" config="$work/config-$program"
    mkdir -p "$work/cwd-$program"
    (cd "$work/cwd-$program" &&
        exec env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen TALVORIN_DEBUG=1 \
            XDG_CONFIG_HOME="$config" KOBRI_USB="usbip://127.0.0.1:$port/1-1" \
            "$root/usr/bin/$program") >"$log" 2>&1 &
    local pid="$!"
    pids+=("$pid")
    local ok=""
    for _ in $(seq 150); do
        if grep -q '>>>> LoadLibrary OK ! <<<<' "$log" && connected "$pid" &&
            [[ -f "$config/Talvorin/$settings.conf" ]]; then
            ok=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [[ -z "$ok" ]]; then
        cat "$log" >&2
        ls -R "$config" >&2 2>/dev/null || true
        fail "$program: did not load $library and reach the emulator, or kept no $settings.conf"
    fi
    local from
    from="$(loaded_from "$program" "$library" "$log")" || exit 1
    echo "$program: loaded $from, connected to the emulator, settings in Talvorin/$settings.conf"
}
check_program meshwarden libkobri.so Meshwarden
check_program quillmount libobx_interface.so Quillmount

# The command lines as a script runs them: each must load its device library from the package's
# private folder, reach the emulator and exit 0 with its result on standard output.
check_cli() {
    local program="$1" library="$2" expect="$3"
    shift 3
    local out="$work/$program.out" log="$work/$program.err" status=0
    mkdir -p "$work/cwd-$program"
    (cd "$work/cwd-$program" &&
        exec env -u LD_LIBRARY_PATH TALVORIN_DEBUG=1 XDG_CONFIG_HOME="$work/config-$program" \
            KOBRI_USB="usbip://127.0.0.1:$port/1-1" timeout 120 "$root/usr/bin/$program" "$@") \
        </dev/null >"$out" 2>"$log" || status=$?
    if ((status != 0)) || ! grep -qF -- "$expect" "$out"; then
        cat "$out" "$log" >&2
        fail "$program $*: exit status $status, or no \"$expect\" in its output"
    fi
    local from
    from="$(loaded_from "$program" "$library" "$log")" || exit 1
    echo "$program $*: loaded $from, exit 0, \"$expect\" in its output"
}
check_cli meshwarden-cli libkobri.so "Kavana Kod Mosta" scan
check_cli quillmount-cli libobx_interface.so "OIB:" status

echo "--- versions and man pages of the unpacked tree"
# As a technician checks an installed package: each program names itself and the package's
# version, without a display.
version="$(dpkg-deb -f "$(ls "$build"/package/talvorin-tools_*.deb)" Version)"
version="${version%-*}"
check_version() {  # program; "optional": a usage error (no --version yet) is only said
    local program="$1" out status=0
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$root/usr/bin/$program" --version 2>&1 </dev/null)" || status=$?
    if [[ "${2:-}" == optional && "$status" == 2 ]]; then
        echo "$program --version: not offered by this build (usage error); skipped"
        return
    fi
    [[ "$status" == 0 && "$out" == *"$version"* ]] ||
        fail "$program --version: exit $status, \"$out\" does not name version $version"
    echo "$program --version: $out"
}
check_version quillmount
check_version meshwarden
check_version quillmount-cli optional
check_version meshwarden-cli optional
shopt -s nullglob
pages=("$root"/usr/share/man/man1/*.1.gz)
shopt -u nullglob
((${#pages[@]} == 5)) || fail "expected five man pages, got ${#pages[@]}"
for page in "${pages[@]}"; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" ||
        { cat "$work/man.err" >&2; fail "man -l $(basename "$page") failed"; }
    [[ ! -s "$work/man.err" && -s "$work/man.out" ]] ||
        { cat "$work/man.err" >&2; fail "man -l $(basename "$page"): warnings or no text"; }
    echo "man -l $(basename "$page"): $(wc -l <"$work/man.out") lines, no warnings"
done
echo "--- lintian"
lintian_status=0
wait "$lintian_pid" || lintian_status=$?
cat "$work/lintian.log"
((lintian_status == 0)) || fail "lintian found errors or warnings"
echo "--- packages OK"
