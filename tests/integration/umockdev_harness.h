#pragma once
// The link driver over the libusb backend, with the emulated device behind umockdev: the
// testbed and the device live in this process, libkobri.so finds the device through the
// unmodified libusb. The process runs with libumockdev-preload.so.0 preloaded.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "devsim/umockdev/umockdev_usb.h"
#include "link_harness.h"
#include "obx_interface/obx_interface.h"

namespace link_test {

// libkobri.so and libobx_interface.so, loaded as the programs load them.
class LinkLibraries {
  public:
    ~LinkLibraries() { Unload(); }
    // The libusb backend is chosen when KOBRI_USB is unset; `usbId` empty leaves the choice to
    // the endpoint signature.
    bool Load(const std::string& usbId = "") {
        unsetenv("KOBRI_USB");
        if (usbId.empty()) {
            unsetenv("KOBRI_USB_ID");
        } else {
            setenv("KOBRI_USB_ID", usbId.c_str(), 1);
        }
        m_kobri = dlopen(KOBRI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        m_obx = dlopen(OBX_INTERFACE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (m_kobri == nullptr || m_obx == nullptr) {
            m_error = dlerror();
            return false;
        }
        auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(dlsym(m_kobri, KOBRI_ENTRY_NAME));
        m_test = reinterpret_cast<PFN_OBX_TEST_CONNECTION>(dlsym(m_obx, "obx_test_connection"));
        m_request = reinterpret_cast<PFN_OBX_REQUEST>(dlsym(m_obx, "obx_request"));
        m_link = entry != nullptr ? entry() : nullptr;
        return m_link != nullptr && m_test != nullptr && m_request != nullptr;
    }
    void Unload() {
        if (m_obx != nullptr) {
            dlclose(m_obx);
            m_obx = nullptr;
        }
        if (m_kobri != nullptr) {
            dlclose(m_kobri);
            m_kobri = nullptr;
        }
        m_link = nullptr;
    }
    const std::string& Error() const { return m_error; }
    iKOBRI* Link() const { return m_link; }
    int TestConnection() const { return m_test(); }
    int Request(uint16_t command, const char* argument, char* response, uint8_t* status) const {
        return m_request(command, argument, response, status);
    }

  private:
    void* m_kobri = nullptr;
    void* m_obx = nullptr;
    iKOBRI* m_link = nullptr;
    PFN_OBX_TEST_CONNECTION m_test = nullptr;
    PFN_OBX_REQUEST m_request = nullptr;
    std::string m_error;
};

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
