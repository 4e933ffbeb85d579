#pragma once
// What a backend implements; the registry in usbhost.cpp turns its objects into handles.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "usbhost/usbhost.h"

namespace usbhost {

class BackendDevice {
  public:
    virtual ~BackendDevice() = default;
    virtual Status Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size,
                            uint32_t* transferred, const uint8_t* setupPacket,
                            uint32_t timeoutMs) = 0;
    virtual Status ResetPipe(uint32_t pipe) = 0;
    virtual Status ResetDevice(uint32_t options) = 0;
};

// How a backend reports devices; called on the backend's own thread.
class Notifier {
  public:
    virtual ~Notifier() = default;
    // Returns whether the user took the device.
    virtual bool Attach(const std::shared_ptr<BackendDevice>& device, const DeviceInfo& info) = 0;
    virtual void Detach(const std::shared_ptr<BackendDevice>& device) = 0;
    // What kept the backend from a device it found (kStatusBusy), or kSuccess once nothing does
    // (a device taken through Attach clears it as well).
    virtual void Refused(Status why) = 0;
};

class BackendDriver {
  public:
    virtual ~BackendDriver() = default;
    // Ends the backend's thread after reporting the detach of an attached device.
    virtual void Stop() = 0;
};

// A device, with the interface it would be claimed by, as a match table sees it. A field left
// unknown is not compared: the registry knows only what DeviceInfo reports for every backend,
// while the libusb backend reads each interface's descriptors before it claims one.
struct MatchCandidate {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t deviceClass = 0;
    std::optional<uint8_t> deviceSubClass;
    std::optional<uint8_t> interfaceClass;
    std::optional<uint8_t> interfaceSubClass;
    std::optional<uint8_t> interfaceProtocol;
};

// Whether an entry accepts the candidate (its zero fields match anything); no table, or an
// empty one, accepts every device.
bool Matches(const MatchEntry* tables, uint32_t count, const MatchCandidate& candidate);

}  // namespace usbhost
