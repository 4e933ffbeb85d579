#pragma once
// The steps before a device's URBs run, shared by the usbip backend and the device listing:
// the server's device list, and the import of one bus id with the serial read right after it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usbhost/usbhost.h"
#include "usbhost/usbip_backend.h"

namespace usbhost {

// The bus ids the server lists, in its order; nothing when it gave no list.
std::optional<std::vector<std::string>> UsbipBusIds(const UsbipTarget& target);

enum class UsbipImported { Yes, Busy, No };

struct UsbipImport {
    UsbipImported outcome = UsbipImported::No;
    DeviceInfo info;
    uint32_t devid = 0;
    uint32_t nextSeq = 1;
    std::string why;  // for the trace when not imported
};

// Imports `busid` on the connected socket `fd` and reads the device's serial.
UsbipImport ImportUsbip(int fd, const UsbipTarget& target, const std::string& busid);

// Where the device behind `busid` is reached: the URL as given, with the bus id when it named
// every device of the server.
std::string UsbipAddress(const UsbipTarget& target, const std::string& busid);

// More than any bench has on one server; a longer list is a broken server.
inline constexpr uint32_t kUsbipMaxListed = 64;

}  // namespace usbhost
