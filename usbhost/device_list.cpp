/*
 * Lists the devices the current selection could take by probing each one. ListDevices reads the
 * selection from the environment, hands it to the USB/IP or libusb lister, then drops entries
 * whose serial differs from the wanted one. The USB/IP lister imports one bus id at a time, each
 * over its own connection, and closes that connection before the next.
 */
#include "usbhost/device_list.h"

#include <algorithm>
#include <cstdlib>

#include "usbhost/net.h"
#include "usbhost/selection.h"
#include "usbhost/usbip_import.h"

namespace usbhost {

std::vector<ListedDevice> ListUsbipDevices(const UsbipTarget& target) {
    std::vector<std::string> busids{target.busid};
    if (target.busid.empty()) {
        busids = UsbipBusIds(target).value_or(std::vector<std::string>{});
    }
    std::vector<ListedDevice> devices;
    for (const std::string& busid : busids) {
        const int fd = net::ConnectTcp(target.host, target.port, kUsbipConnectTimeoutMs);
        if (fd < 0) {
            // A failed connection ends the search, and the devices found before it are still
            // returned.
            break;
        }
        const UsbipImport imported = ImportUsbip(fd, target, busid);
        // Closing gives the import back; the server sees the end before the next import.
        net::CloseSocket(fd);
        if (imported.outcome == UsbipImported::No) {
            continue;
        }
        ListedDevice d;
        d.held = imported.outcome == UsbipImported::Busy;
        d.serial = d.held ? "" : imported.info.serial;
        d.place = UsbipAddress(target, busid);
        devices.push_back(std::move(d));
    }
    return devices;
}

std::optional<std::vector<ListedDevice>> ListDevices() {
    const Selected selected = SelectFromEnvironment();
    std::vector<ListedDevice> devices;
    switch (selected.backend) {
        case Backend::None:
            return std::nullopt;
        case Backend::Usbip:
            devices = ListUsbipDevices(selected.usbip);
            break;
        case Backend::Libusb:
            devices = ListLibusbDevices(selected.usbId);
            break;
    }
    if (!selected.serial.empty()) {
        // A held USB/IP device was listed with an empty serial, so naming a serial removes it
        // here.
        std::erase_if(devices, [&](const ListedDevice& d) { return d.serial != selected.serial; });
    }
    return devices;
}

std::string WantedSerial() {
    const char* serial = std::getenv("KOBRI_USB_SERIAL");
    return serial != nullptr ? serial : "";
}

}  // namespace usbhost
