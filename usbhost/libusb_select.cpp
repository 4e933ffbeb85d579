/*
 * Decides whether a device is ours and which of its interfaces to claim, and reads what the user
 * is shown of it. Summarise copies libusb's descriptors into plain structs, and ChooseInterface
 * works on those alone, so it can run without a libusb device. The serial number needs an open
 * handle; the bus path does not.
 */
#include "usbhost/libusb_select.h"

#include <cstdio>
#include <string>

#include "usbhost/usb_strings.h"

namespace usbhost {

bool HasLinkEndpoints(const InterfaceSummary& interface) {
    constexpr uint8_t kTypeMask = 0x03;
    constexpr uint8_t kTypeBulk = 0x02;
    bool out = false;
    bool in = false;
    for (const EndpointSummary& e : interface.endpoints) {
        // The address alone is not enough: an interrupt endpoint at 0x81 has type 3 and is passed
        // over.
        if ((e.attributes & kTypeMask) != kTypeBulk) {
            continue;
        }
        out = out || e.address == 0x03;
        in = in || e.address == 0x81;
    }
    return out && in;
}

namespace {

bool TableAccepts(const std::vector<MatchEntry>& tables, const DeviceSummary& d,
                  const InterfaceSummary& i) {
    MatchCandidate candidate;
    candidate.vendorId = d.vendorId;
    candidate.productId = d.productId;
    candidate.deviceClass = d.deviceClass;
    candidate.deviceSubClass = d.deviceSubClass;
    candidate.interfaceClass = i.interfaceClass;
    candidate.interfaceSubClass = i.interfaceSubClass;
    candidate.interfaceProtocol = i.interfaceProtocol;
    return Matches(tables.data(), static_cast<uint32_t>(tables.size()), candidate);
}

}  // namespace

std::optional<uint8_t> ChooseInterface(const DeviceSummary& device,
                                       const std::optional<UsbId>& wanted,
                                       const std::vector<MatchEntry>& tables) {
    if (wanted && (device.vendorId != wanted->vendorId || device.productId != wanted->productId)) {
        return std::nullopt;
    }
    // Link endpoints win over position: if interface 0 lacks them and interface 1 has them, 1 is
    // chosen. The result is the descriptor's interface number, not an index into the list.
    for (const InterfaceSummary& i : device.interfaces) {
        if (HasLinkEndpoints(i) && TableAccepts(tables, device, i)) {
            return i.number;
        }
    }
    // Only a device asked for by id may be taken without the link endpoints; the first interface
    // the table accepts then serves.
    if (wanted) {
        for (const InterfaceSummary& i : device.interfaces) {
            if (TableAccepts(tables, device, i)) {
                return i.number;
            }
        }
    }
    return std::nullopt;
}

std::optional<DeviceSummary> Summarise(libusb_device* device) {
    libusb_device_descriptor dd;
    if (libusb_get_device_descriptor(device, &dd) != LIBUSB_SUCCESS) {
        return std::nullopt;
    }
    DeviceSummary summary;
    summary.vendorId = dd.idVendor;
    summary.productId = dd.idProduct;
    summary.deviceClass = dd.bDeviceClass;
    summary.deviceSubClass = dd.bDeviceSubClass;
    libusb_config_descriptor* config = nullptr;
    // An unconfigured device has no active configuration, so its first one is read instead. If
    // neither can be read, the ids are still returned without interfaces, and ChooseInterface then
    // finds nothing to claim.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return summary;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& alt = interface.altsetting[0];
        InterfaceSummary s;
        s.number = alt.bInterfaceNumber;
        s.interfaceClass = alt.bInterfaceClass;
        s.interfaceSubClass = alt.bInterfaceSubClass;
        s.interfaceProtocol = alt.bInterfaceProtocol;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            s.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
        }
        summary.interfaces.push_back(std::move(s));
    }
    // The endpoints and interfaces were copied into `summary`, so nothing in it points into
    // `config`.
    libusb_free_config_descriptor(config);
    return summary;
}

// `serial` is written only when a string was read; otherwise it keeps what the caller had in it.
// `capacity` must be at least 1, as one byte is kept for the terminator.
void ReadLibusbSerial(libusb_device* device, libusb_device_handle* handle, char* serial,
                      std::size_t capacity) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
        descriptor.iSerialNumber == 0) {
        return;
    }
    uint8_t data[kMaxStringDescriptor];
    // String index 0 holds the list of language ids; if it cannot be read, the serial is still
    // asked for with language 0.
    int n = libusb_get_string_descriptor(handle, 0, 0, data, sizeof(data));
    const uint16_t language = n > 0 ? FirstLanguageId(data, static_cast<std::size_t>(n)) : 0;
    n = libusb_get_string_descriptor(handle, descriptor.iSerialNumber, language, data,
                                     sizeof(data));
    if (n > 0) {
        const std::string text =
            DecodeStringDescriptor(data, static_cast<std::size_t>(n), capacity - 1);
        std::snprintf(serial, capacity, "%s", text.c_str());
    }
}

void LibusbBusPath(libusb_device* device, DeviceInfo& info) {
    // USB allows at most seven ports in a chain, so eight entries are enough.
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof(ports));
    // A root hub has no port numbers and gives 0, and errors are negative; both use info.location
    // as it stands on entry.
    if (n <= 0) {
        std::snprintf(info.address, sizeof(info.address), "%s", info.location);
        return;
    }
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    // Bus 1 with ports 4 and 2 gives usb:1-4.2.
    for (int i = 0; i < n; ++i) {
        path += (i ? "." : "") + std::to_string(ports[i]);
    }
    std::snprintf(info.address, sizeof(info.address), "%s", path.c_str());
}

}  // namespace usbhost
