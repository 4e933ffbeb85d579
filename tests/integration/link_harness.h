#pragma once
// What the link-driver scenarios need from a way of reaching the emulated device: the usbip
// harness exports it over USB/IP, the libusb one will put it behind umockdev. The link driver
// library is loaded once per process, as a program loads it.

#include <cstdint>

#include "devsim/device/device.h"
#include "kobri/ikobri.h"

namespace link_test {

class LinkHarness {
  public:
    virtual ~LinkHarness() = default;
    virtual devsim::Device& Device() = 0;
    virtual iKOBRI* Link() = 0;
    // Unplug and plug the device back in.
    virtual void Detach() = 0;
    virtual void Attach() = 0;
    // Waits up to timeoutMs until an IN transfer waits for the device's data.
    virtual bool WaitForPendingIn(uint32_t timeoutMs) = 0;
    // The two exports of libobx_interface.so, loaded beside the link driver.
    virtual int TestConnection() = 0;
    virtual int Request(uint16_t command, const char* argument, char* response,
                        uint8_t* status) = 0;
};

// Waits up to timeoutMs for the link driver to report the given state.
bool WaitConnected(iKOBRI* link, bool connected, uint32_t timeoutMs = 10000);

}  // namespace link_test
