#pragma once
// The backend and device the environment selects, as usbhost.cpp reads it; shared with the
// device listing, so both follow one reading of the variables.

#include <optional>
#include <string>
#include <vector>

#include "usbhost/device_list.h"
#include "usbhost/libusb_backend.h"
#include "usbhost/usbip_backend.h"

namespace usbhost {

enum class Backend { None, Usbip, Libusb };

struct Selected {
    Backend backend = Backend::None;
    UsbipTarget usbip;
    std::optional<UsbId> usbId;
    std::string serial;  // KOBRI_USB_SERIAL; empty: any
};

// Reads the environment again; Backend::None when a variable is malformed (said once).
Selected SelectFromEnvironment();

// Each backend's devices that its own rule would take, before the serial is compared.
std::vector<ListedDevice> ListUsbipDevices(const UsbipTarget& target);
std::vector<ListedDevice> ListLibusbDevices(const std::optional<UsbId>& wanted);

}  // namespace usbhost
