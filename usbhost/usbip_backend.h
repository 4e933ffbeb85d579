#pragma once
// The usbip backend: imports one device exported over USB/IP and runs its URBs over the socket;
// without a bus id, the first of the server's devices that the user takes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "usbhost/backend.h"

namespace usbhost {

struct UsbipTarget {
    std::string host;
    uint16_t port = 3240;
    std::string busid;  // empty: every device the server lists
    std::string url;    // as given, the device's address in the service record
};

// "usbip://HOST[:PORT]/BUSID", or without "/BUSID" every device of the server; HOST may be a
// bracketed IPv6 address.
std::optional<UsbipTarget> ParseUsbipUrl(std::string_view url);

// Imports in the background, again and again after a lost connection, until stopped.
std::unique_ptr<BackendDriver> MakeUsbipDriver(const UsbipTarget& target, Notifier& notifier);

// Pauses between import attempts: the first after a lost connection is short (a replugged or
// reset device is back quickly), each failed attempt doubles it up to the longest, so a target
// that stays away costs little while a device that appears is still found within that.
inline constexpr uint32_t kUsbipRetryMs = 200;
inline constexpr uint32_t kUsbipRetryMaxMs = 1600;
inline constexpr uint32_t kUsbipConnectTimeoutMs = 1000;
inline constexpr uint32_t kUsbipImportTimeoutMs = 3000;
// How long a cancelled URB waits for the server's word on the cancellation.
inline constexpr uint32_t kUsbipUnlinkWaitMs = 1000;
inline constexpr uint32_t kUsbipControlTimeoutMs = 1000;
// Largest transfer this backend carries (the link driver moves at most 256 bytes).
inline constexpr uint32_t kUsbipMaxTransfer = 4096;

}  // namespace usbhost
