#pragma once
// Puts the emulated device behind umockdev, so that the unmodified libusb of this process finds
// it in a fake sysfs and talks to it through usbdevfs ioctls that the same Device logic answers.
// The process must run with libumockdev-preload.so.0 in LD_PRELOAD.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usb_function.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace devsim {

// The fake sysfs and /dev of this process. Create it before anything in the process asks
// whether it runs in a mock environment (umockdev caches the first answer).
class UmockdevBus {
  public:
    UmockdevBus();
    ~UmockdevBus();
    UmockdevBus(const UmockdevBus&) = delete;
    UmockdevBus& operator=(const UmockdevBus&) = delete;

    // False when umockdev could not set up its testbed (e.g. not preloaded).
    bool Ok() const { return testbed_ != nullptr; }
    UMockdevTestbed* Testbed() const { return testbed_; }
    // Addresses on bus 1 are handed out once each, as a host controller does.
    uint8_t NextAddress();

  private:
    UMockdevTestbed* testbed_ = nullptr;
    std::mutex mu_;
    uint8_t lastAddress_ = 1;  // 1 is the root hub's
};

// One emulated device on a port of the bus. Each Plug is a new enumeration with a new address;
// Unplug gives in-flight URBs back with -ESHUTDOWN and fails the old handle's calls with ENODEV.
class UmockdevUsbDevice {
  public:
    UmockdevUsbDevice(UmockdevBus& bus, Device& device, std::string port = "1-1",
                      UsbIdentity identity = {},
                      std::vector<uint8_t> configuration = ConfigurationDescriptor());
    ~UmockdevUsbDevice();
    UmockdevUsbDevice(const UmockdevUsbDevice&) = delete;
    UmockdevUsbDevice& operator=(const UmockdevUsbDevice&) = delete;

    // Adds the device and sends the add uevent; false with `error` set when umockdev refused.
    bool Plug(std::string* error = nullptr);
    void Unplug();
    // A device reset makes the device enumerate again, at a new address, as a device whose
    // descriptors changed does: the reset fails with ENODEV on the old handle.
    void SetResetReenumerates(bool on);
    // Times the device node was opened and the interface claimed, over all enumerations.
    int Opens() const;
    int Claims() const;
    // Waits up to timeoutMs until an IN URB waits for the device's data; true when one does.
    bool WaitForPendingIn(uint32_t timeoutMs);

  private:
    struct Node;
    struct Urb;
    static int OnIoctl(void* handler, void* client, void* node);
    static void OnVanished(void* handler, void* client, void* node);
    static void OnConnected(void* handler, void* client, void* node);
    void HandleIoctl(Node& node, void* client);
    // Marks the live enumeration gone; false when there is none. Returns its sysfs path.
    bool GoneLocked(std::string& syspath);
    void Announce(const std::string& syspath);
    void PumpInLocked(Node& node);
    std::string RecordLocked(const Node& node) const;

    UmockdevBus& bus_;
    Device& device_;
    UsbFunction function_;
    const std::string port_;
    const std::vector<uint8_t> configuration_;

    mutable std::mutex mu_;
    std::condition_variable inQueued_;
    std::list<std::unique_ptr<Node>> nodes_;  // every enumeration so far; the last may be live
    int opens_ = 0;
    int claims_ = 0;
    bool resetReenumerates_ = false;
    // Re-enumerations run here: the ioctl handler's thread must not wait for umockdev.
    std::list<std::thread> replugs_;
};

}  // namespace devsim
