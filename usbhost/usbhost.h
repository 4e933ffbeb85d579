#pragma once
// The USB layer under the link driver's transport: select a backend, initialise it with a match
// table and attach/detach notifications (delivered on the layer's own thread), bulk and control
// transfers with a time-out, pipe reset, device reset, uninitialise. Backends: usbip (a device
// exported over USB/IP, chosen with KOBRI_USB=usbip://HOST[:PORT]/BUSID) and libusb (devices on
// this computer).

#include <cstdint>

#include "usbhost/status.h"

namespace usbhost {

struct DriverTag;
struct DeviceTag;
using DriverHandle = DriverTag*;
using DeviceHandle = DeviceTag*;

// Zero fields match anything.
struct MatchEntry {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t deviceClass = 0;
    uint8_t deviceSubClass = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
};

struct DeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t deviceClass = 0;
    char location[64] = {};  // bus id or bus/address, for traces
    // The USB serial number string (UTF-8), empty when the device has none.
    char serial[128] = {};
    // Where the device is reached: the usbip:// target as given, or usb:BUS-PORT[.PORT...].
    char address[256] = {};
};

// attach returns true when the caller takes the device. The handle stays usable until the
// device detaches or the driver is uninitialised; a stale handle fails with kStatusNoDevice or
// kStatusInvalidHandle, never crashes.
using AttachCallback = bool (*)(DeviceHandle device, const DeviceInfo* info, void* userData);
using DetachCallback = void (*)(DeviceHandle device, void* userData);

struct EventTable {
    AttachCallback attach = nullptr;
    DetachCallback detach = nullptr;
    void* userData = nullptr;
};

inline constexpr uint32_t kResetOptionReset = 1;
inline constexpr uint32_t kResetOptionCycle = 2;

// Selects the backend from the environment: usbip when KOBRI_USB names a target, libusb
// otherwise (KOBRI_USB_ID=vvvv:pppp picks the device). Returns `name` when accepted, null when
// refused (a malformed KOBRI_USB or KOBRI_USB_ID).
const char* DriverName(const char* name);

Status Init(DriverHandle* driver, const MatchEntry* matchTables, uint32_t numMatchTables,
            const EventTable* events);

// One transfer on `pipe` (endpoint address; 0 with a setup packet for control). `read` is 1 for
// IN. `transferred` receives the bytes moved, which may be non-zero even on failure. A time-out
// of 0 waits without limit.
Status Transfer(DeviceHandle device, uint32_t pipe, uint32_t read, uint8_t* buffer, uint32_t size,
                uint32_t* transferred, const uint8_t* setupPacket, uint32_t timeoutMs);

// Clears a halt on the pipe (CLEAR_FEATURE(ENDPOINT_HALT)).
Status ResetPipe(DeviceHandle device, uint32_t pipe);

// kResetOptionReset or kResetOptionCycle.
Status ResetDevice(DeviceHandle device, uint32_t options);

// Why the driver holds no device: kStatusBusy while the device it found is held by another
// program (libusb could not claim its interface, or the USB/IP server refused the import as in
// use); kSuccess otherwise (a device is held, or none was found). kStatusInvalidHandle for an
// unknown driver.
Status DeviceRefusal(DriverHandle driver);

// Stops the driver: detach is reported for a device still attached, pending transfers fail,
// and no notification follows once this returns. Never call it from a notification.
Status Uninit(DriverHandle driver);

}  // namespace usbhost
