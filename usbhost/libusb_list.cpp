// The libusb side of the device listing: each device the backend would take, opened for its
// serial and claimed for a moment to learn whether another program holds it.

#include <libusb.h>

#include <algorithm>
#include <memory>

#include "usbhost/device_list.h"
#include "usbhost/libusb_context.h"
#include "usbhost/libusb_select.h"
#include "usbhost/selection.h"

namespace usbhost {

std::vector<ListedDevice> ListLibusbDevices(const std::optional<UsbId>& wanted) {
    std::vector<ListedDevice> devices;
    const std::shared_ptr<LibusbContext> context = LibusbContext::Create();
    if (!context) {
        return devices;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context->Get(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        const auto summary = Summarise(list[i]);
        const auto interface = summary ? ChooseInterface(*summary, wanted, {}) : std::nullopt;
        if (!interface) {
            continue;
        }
        ListedDevice d;
        DeviceInfo info;
        LibusbBusPath(list[i], info);
        d.place = info.address;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(list[i], &handle) == LIBUSB_SUCCESS) {
            ReadLibusbSerial(list[i], handle, info.serial, sizeof(info.serial));
            d.serial = info.serial;
            const int claimed = libusb_claim_interface(handle, *interface);
            d.held = claimed == LIBUSB_ERROR_BUSY;
            if (claimed == LIBUSB_SUCCESS) {
                libusb_release_interface(handle, *interface);
            }
            libusb_close(handle);
        }
        devices.push_back(std::move(d));
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    // libusb's order is the kernel's enumeration order; the sockets' order reads better.
    std::sort(devices.begin(), devices.end(),
              [](const ListedDevice& a, const ListedDevice& b) { return a.place < b.place; });
    return devices;
}

}  // namespace usbhost
