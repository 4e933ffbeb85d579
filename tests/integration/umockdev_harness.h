#pragma once
// The link driver over the libusb backend, with the emulated device behind umockdev: the
// testbed and the device live in this process, libkobri.so finds the device through the
// unmodified libusb. The process runs with libumockdev-preload.so.0 preloaded.

#include <string>

#include "devsim/usb/umockdev/umockdev_usb.h"
#include "link_libraries.h"

namespace link_test {

class UmockdevHarness final : public LinkHarness {
  public:
    bool Start(std::string& error) {
        if (!m_bus.Ok()) {
            error = "no umockdev testbed";
            return false;
        }
        if (!m_usb.Plug(&error)) {
            return false;
        }
        if (!m_libraries.Load()) {
            error = m_libraries.Error();
            return false;
        }
        return true;
    }
    void Stop() { m_libraries.Unload(); }

    devsim::Device& Device() override { return m_device; }
    iKOBRI* Link() override { return m_libraries.Link(); }
    void Detach() override { m_usb.Unplug(); }
    void Attach() override { m_usb.Plug(); }
    bool WaitForPendingIn(uint32_t timeoutMs) override { return m_usb.WaitForPendingIn(timeoutMs); }
    int TestConnection() override { return m_libraries.TestConnection(); }
    int Request(uint16_t command, const char* argument, char* response, uint8_t* status) override {
        return m_libraries.Request(command, argument, response, status);
    }
    devsim::UmockdevUsbDevice& Usb() { return m_usb; }

  private:
    devsim::UmockdevBus m_bus;  // first: before anything asks about the mock environment
    devsim::Device m_device;
    devsim::UmockdevUsbDevice m_usb{m_bus, m_device};
    LinkLibraries m_libraries;
};

}  // namespace link_test
