#!/usr/bin/env bash
# The udev rule's device matching against recorded sysfs trees: the emulator's device as the
# kernel shows it after usbip attach, and devices that must not match. Checks the helper
# talvorin-obx-match directly, and, where udevadm is installed, the whole rule file through
# `udevadm test` with the tree mounted over /sys in a private mount namespace (needs root).
# Usage: udev_match_test.sh PACKAGING_UDEV_FOLDER
set -euo pipefail
udev_src="$(cd "${1:?usage: $0 PACKAGING_UDEV_FOLDER}" && pwd)"
helper="$udev_src/talvorin-obx-match"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One USB device with vendor/product ids and interfaces; each interface "CLASS:EP=TYPE/DIR,...".
# The layout and attribute values are those of the emulator as the kernel shows it after
# usbip attach (vhci_hcd, bus 3, port 1).
make_device() {
    local sys="$1" vid="$2" pid="$3"; shift 3
    local dev="$sys/devices/platform/vhci_hcd.0/usb3/3-1"
    mkdir -p "$dev" "$sys/bus/usb/devices" "$sys/dev/char"
    ln -sfn ../../../../../bus/usb "$dev/subsystem"
    printf '%s\n' "$vid" >"$dev/idVendor"
    printf '%s\n' "$pid" >"$dev/idProduct"
    printf '3\n' >"$dev/busnum"
    printf '2\n' >"$dev/devnum"
    printf '189:257\n' >"$dev/dev"
    printf '00\n' >"$dev/bDeviceClass"
    printf 'MAJOR=189\nMINOR=257\nDEVNAME=bus/usb/003/002\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=%x/%x/100\nTYPE=0/0/0\nBUSNUM=003\nDEVNUM=002\n' \
        "$((16#$vid))" "$((16#$pid))" >"$dev/uevent"
    ln -sfn ../../../devices/platform/vhci_hcd.0/usb3/3-1 "$sys/bus/usb/devices/3-1"
    local n=0 iface
    for iface in "$@"; do
        local intf="$dev/3-1:1.$n"
        mkdir -p "$intf"
        ln -sfn ../../../../../../bus/usb "$intf/subsystem"
        printf '%s\n' "${iface%%:*}" >"$intf/bInterfaceClass"
        printf '%02x\n' "$n" >"$intf/bInterfaceNumber"
        printf 'DEVTYPE=usb_interface\nINTERFACE=%d/0/0\n' "$((16#${iface%%:*}))" >"$intf/uevent"
        local eps="${iface#*:}" ep
        for ep in ${eps//,/ }; do
            local name="${ep%%=*}" rest="${ep#*=}"
            mkdir -p "$intf/ep_$name"
            printf '%s\n' "${rest%%/*}" >"$intf/ep_$name/type"
            printf '%s\n' "${rest#*/}" >"$intf/ep_$name/direction"
            printf '%s\n' "$name" >"$intf/ep_$name/bEndpointAddress"
        done
        n=$((n + 1))
    done
}

# name, expected (match|none), vendor, product, interfaces...
cases=(
    "emulator|match|1209|0b10|ff:03=Bulk/out,81=Bulk/in"
    "unknown ids, the device's interface|match|2f4a|0001|ff:03=Bulk/out,81=Bulk/in"
    "the interface second of two|match|2f4a|0001|03:81=Interrupt/in|ff:03=Bulk/out,81=Bulk/in"
    "interface class not vendor-specific|none|2f4a|0001|08:03=Bulk/out,81=Bulk/in"
    "interrupt endpoints|none|2f4a|0001|ff:03=Interrupt/out,81=Interrupt/in"
    "only the OUT endpoint|none|2f4a|0001|ff:03=Bulk/out,82=Bulk/in"
    "the endpoints on two interfaces|none|2f4a|0001|ff:03=Bulk/out|ff:81=Bulk/in"
    "no interface yet (the add event)|none|2f4a|0001"
)

failed=0
have_udevadm=""
if command -v udevadm >/dev/null 2>&1 && [[ "$(id -u)" -eq 0 ]] && unshare -m true 2>/dev/null; then
    have_udevadm=1
else
    echo "note: udevadm (Debian udev) or root missing: the rule file itself is not run, only its helper"
fi

index=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name expected vid pid intfs <<<"$entry"
    index=$((index + 1))
    sys="$work/sys-$index"
    # shellcheck disable=SC2086
    make_device "$sys" "$vid" "$pid" ${intfs//|/ }
    devpath=/devices/platform/vhci_hcd.0/usb3/3-1
    got=none
    # Anything but the emulator's ids goes through the helper, so it is what decides.
    if [[ "$vid:$pid" == 1209:0b10 ]] || "$helper" "$sys$devpath"; then got=match; fi
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL helper: $name: expected $expected, got $got"
        failed=1
    fi
    if [[ -n "$have_udevadm" ]]; then
        rules="$work/udev"
        rm -rf "$rules"
        mkdir -p "$rules/rules.d" "$work/empty"
        cp "$udev_src/70-talvorin-obx.rules" "$rules/rules.d/"
        cp "$helper" "$rules/"
        # udev reads its rules from /etc, /run and /usr/lib; only this one is left visible.
        # The recorded tree is not a sysfs mount, which udev checks unless told not to; its
        # database (fresh for each case: tags stick to a device) and /dev/char links go to folders
        # of this test, not the machine's.
        mkdir -p "$work/run-udev-$index" "$work/dev-char-$index"
        out="$(unshare -m sh -c '
            mount --bind "$1" /sys && mount --bind "$2" /usr/lib/udev &&
            mount --bind "$3" /etc/udev/rules.d &&
            mkdir -p /run/udev /dev/char && mount --bind "$5" /run/udev && mount --bind "$6" /dev/char &&
            SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=bind "$4" 2>&1' \
            sh "$sys" "$rules" "$work/empty" "$devpath" "$work/run-udev-$index" "$work/dev-char-$index")" || true
        # udevadm test prints the device's properties (TAGS=:a:b: up to systemd 255, then a
        # "Tags:" list); without them it did not get to run the rules at all.
        if ! grep -Eq '^(DEVPATH=|Properties:)' <<<"$out"; then
            echo "note: udevadm test cannot run here; the rule file itself is not run, only its helper"
            echo "$out" | tail -n 5
            have_udevadm=""
            continue
        fi
        if grep -Eq '^(TAGS|CURRENT_TAGS)=.*:uaccess:|^  uaccess$' <<<"$out"; then
            got=match
        else
            got=none
        fi
        if [[ "$got" != "$expected" ]]; then
            echo "FAIL udevadm test: $name: expected $expected, got $got"
            echo "$out" | tail -n 30
            failed=1
        fi
    fi
done
((failed == 0)) && echo "udev matching: ${#cases[@]} cases OK${have_udevadm:+, helper and udevadm test}"
exit "$failed"
