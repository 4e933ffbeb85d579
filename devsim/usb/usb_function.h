#pragma once
// devsim/usb/: the device's USB side: this function, the USB/IP server that exports it, and
// umockdev/, the same device behind umockdev for tests that run the unmodified libusb.
//
// The USB face of the emulated device: its identity, descriptors and the standard requests on
// endpoint 0. Independent of how requests arrive (USB/IP now, other adapters later).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/device/device.h"

namespace devsim {

// The device's identity; every default lives here.
struct UsbIdentity {
    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x0B10;
    uint16_t bcdDevice = 0x0100;
    std::string manufacturer = "Talvorin";
    std::string product = "OBX fiscal device (emulated)";
    std::string serial = "DEVSIM0001";
};

inline constexpr uint8_t kMaxPacketSize = 64;
inline constexpr uint8_t kConfigurationValue = 1;
inline constexpr uint8_t kInterfaceClassVendor = 0xFF;
inline constexpr uint16_t kLangIdEnglishUs = 0x0409;

struct SetupRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};

struct ControlReply {
    int32_t status = kStatusOk;  // kStatusStall for a request the device refuses
    std::vector<uint8_t> data;   // IN data, at most wLength bytes
};

std::vector<uint8_t> DeviceDescriptor(const UsbIdentity& identity);
std::vector<uint8_t> ConfigurationDescriptor();
// Empty when there is no such string.
std::vector<uint8_t> StringDescriptor(const UsbIdentity& identity, uint8_t index);

class UsbFunction {
  public:
    explicit UsbFunction(Device& device, UsbIdentity identity = {});
    ControlReply Control(const SetupRequest& setup, const std::vector<uint8_t>& outData);
    const UsbIdentity& Identity() const { return identity_; }
    uint8_t Configuration() const;

  private:
    Device& device_;
    const UsbIdentity identity_;
    mutable std::mutex mu_;
    uint8_t configuration_ = kConfigurationValue;
};

}  // namespace devsim
