#pragma once
// The libusb backend: one device on this computer, named by KOBRI_USB_ID or else recognised by
// its bulk endpoints 0x03 OUT and 0x81 IN. Devices come and go through libusb hot-plug, or a
// polling thread where libusb has none; either way they are reported on the backend's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "usbhost/backend.h"

namespace usbhost {

struct UsbId {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool operator==(const UsbId&) const = default;
};

// "vvvv:pppp", four hex digits each.
std::optional<UsbId> ParseUsbId(std::string_view text);

// What the backend needs to know of a device to decide whether it is ours: the descriptors of
// its active configuration, first alternate setting of each interface.
struct EndpointSummary {
    uint8_t address = 0;
    uint8_t attributes = 0;  // bmAttributes: the low two bits are the transfer type
};
struct InterfaceSummary {
    uint8_t number = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    std::vector<EndpointSummary> endpoints;
};
struct DeviceSummary {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t deviceClass = 0;
    uint8_t deviceSubClass = 0;
    std::vector<InterfaceSummary> interfaces;
};

// Bulk OUT 0x03 and bulk IN 0x81, the pipes the link driver talks over.
bool HasLinkEndpoints(const InterfaceSummary& interface);

// The interface to claim, or nothing when the device is not ours. With `wanted` the device is
// the one with that id (its interface with the link endpoints, else its first); without, the
// first interface with the link endpoints. Either way the match table must accept the device
// and the interface (zero fields match anything; no table accepts all).
std::optional<uint8_t> ChooseInterface(const DeviceSummary& device,
                                       const std::optional<UsbId>& wanted,
                                       const std::vector<MatchEntry>& tables);

// libusb's error codes and transfer statuses as the layer's statuses.
Status StatusFromLibusbError(int error);
Status StatusFromLibusbTransfer(int transferStatus);

// How the backend learns of devices coming and going. Polling serves where libusb has no
// hot-plug; choosing it elsewhere lets tests run that path.
enum class LibusbWatch { HotplugWhereAvailable, Polling };

std::unique_ptr<BackendDriver> MakeLibusbDriver(
    const std::optional<UsbId>& wanted, std::vector<MatchEntry> tables, Notifier& notifier,
    LibusbWatch watch = LibusbWatch::HotplugWhereAvailable);

// Whether a driver made by MakeLibusbDriver learns of devices through libusb's hot-plug (false:
// it polls the device list).
bool LibusbUsesHotplug(const BackendDriver& driver);

// How long the event thread waits in libusb before it looks at its queue again; arrivals and
// Stop wake it at once.
inline constexpr uint32_t kLibusbEventWaitMs = 1000;
// Without hot-plug, the device list is read this often.
inline constexpr uint32_t kLibusbPollMs = 500;
// A device that could not be opened or claimed (busy, no permission) is tried again after this.
inline constexpr uint32_t kLibusbRetryMs = 1000;
// How long closing a device waits for calls still running on other threads.
inline constexpr uint32_t kLibusbCloseWaitMs = 3000;
// Largest transfer this backend carries (the link driver moves at most 256 bytes).
inline constexpr uint32_t kLibusbMaxTransfer = 4096;

}  // namespace usbhost
