#pragma once
// What the libusb backend reads from a device to choose it and to describe it to the user.

#include <libusb.h>

#include <cstddef>
#include <optional>

#include "usbhost/libusb_backend.h"

namespace usbhost {

// Nothing when the device descriptor cannot be read.
std::optional<DeviceSummary> Summarise(libusb_device* device);

// The serial number string; left empty when the device has none or does not give it.
void ReadLibusbSerial(libusb_device* device, libusb_device_handle* handle, char* serial,
                      std::size_t capacity);

// usb:BUS-PORT[.PORT...], as the kernel names the device: it stays the same across replugs
// into the same socket, unlike the device address. The bus/address where ports are not known.
void LibusbBusPath(libusb_device* device, DeviceInfo& info);

}  // namespace usbhost
