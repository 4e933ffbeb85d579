#pragma once
// The devices the link driver could take under the current selection (KOBRI_USB, KOBRI_USB_ID,
// KOBRI_USB_SERIAL), for a program that must name one before the link driver starts: each is
// opened (libusb) or imported (usbip) for a moment to read its serial, and given back at once.
// No request of the device's own protocol is sent.

#include <optional>
#include <string>
#include <vector>

namespace usbhost {

struct ListedDevice {
    std::string serial;  // empty when the device has none, or held elsewhere over USB/IP
    std::string place;   // usb:BUS-PORT[.PORT...] or the usbip:// address with its bus id
    bool held = false;   // another program holds it (its interface claimed, its import busy)
};

// Nothing when the selection itself is malformed (said on standard error, as DriverName does).
std::optional<std::vector<ListedDevice>> ListDevices();

// The serial KOBRI_USB_SERIAL names; empty when none.
std::string WantedSerial();

// Longest serial KOBRI_USB_SERIAL may name (a USB string descriptor's text in DeviceInfo).
inline constexpr std::size_t kMaxSerial = 127;

}  // namespace usbhost
