#pragma once
// libkobri.so and libobx_interface.so, loaded with dlopen as the programs load them. The
// libraries read KOBRI_USB and KOBRI_USB_ID when they are loaded.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "link_harness.h"
#include "obx_interface/obx_interface.h"

namespace link_test {

// libkobri.so and libobx_interface.so, loaded as the programs load them.
class LinkLibraries {
  public:
    ~LinkLibraries() { Unload(); }
    // `kobriUsb` names a USB/IP target; empty selects the libusb backend, where `usbId` empty
    // leaves the choice to the endpoint signature.
    bool Load(const std::string& usbId = "", const std::string& kobriUsb = "") {
        if (kobriUsb.empty()) {
            unsetenv("KOBRI_USB");
        } else {
            setenv("KOBRI_USB", kobriUsb.c_str(), 1);
        }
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
        m_kobriIdentity =
            reinterpret_cast<PFN_IKOBRI_IDENTITY>(dlsym(m_kobri, KOBRI_IDENTITY_NAME));
        m_obxIdentity =
            reinterpret_cast<PFN_OBX_DEVICE_IDENTITY>(dlsym(m_obx, "obx_device_identity"));
        m_detachCount =
            reinterpret_cast<PFN_IKOBRI_DETACH_COUNT>(dlsym(m_kobri, KOBRI_DETACH_COUNT_NAME));
        m_link = entry != nullptr ? entry() : nullptr;
        return m_link != nullptr && m_test != nullptr && m_request != nullptr &&
               m_kobriIdentity != nullptr && m_obxIdentity != nullptr && m_detachCount != nullptr;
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
    int32_t KobriIdentity(KobriDeviceIdentity* identity) const { return m_kobriIdentity(identity); }
    int ObxIdentity(ObxDeviceIdentity* identity) const { return m_obxIdentity(identity); }
    uint32_t DetachCount() const { return m_detachCount(); }
    // An export of libobx_interface.so looked up by name; null when it has none.
    void* ObxExport(const char* name) const { return dlsym(m_obx, name); }

  private:
    void* m_kobri = nullptr;
    void* m_obx = nullptr;
    iKOBRI* m_link = nullptr;
    PFN_OBX_TEST_CONNECTION m_test = nullptr;
    PFN_OBX_REQUEST m_request = nullptr;
    PFN_IKOBRI_IDENTITY m_kobriIdentity = nullptr;
    PFN_OBX_DEVICE_IDENTITY m_obxIdentity = nullptr;
    PFN_IKOBRI_DETACH_COUNT m_detachCount = nullptr;
    std::string m_error;
};

}  // namespace link_test
