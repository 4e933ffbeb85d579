#pragma once
// One enumeration of the emulated device and the URBs in flight on it: what the device's setup
// and its ioctl handling share.

#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <deque>
#include <map>

#include "devsim/usb/umockdev/umockdev_usb.h"

namespace devsim {

struct UmockdevUsbDevice::Urb {
    void* client = nullptr;
    UMockdevIoctlData* urb = nullptr;     // the client's usbdevfs_urb, resolved
    UMockdevIoctlData* buffer = nullptr;  // its data buffer, resolved; null when empty
    uint8_t endpoint = 0;
    uint32_t length = 0;

    usbdevfs_urb* Fields() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
    void Finish(int32_t status, uint32_t actual) const {
        Fields()->status = status;
        Fields()->actual_length = static_cast<int>(actual);
    }
    void Release() const {
        if (buffer != nullptr) {
            g_object_unref(buffer);
        }
        g_object_unref(urb);
    }
};

struct UmockdevUsbDevice::Node {
    UmockdevUsbDevice* owner = nullptr;
    uint8_t address = 0;
    std::string devnode;
    std::string syspath;
    UMockdevIoctlBase* handler = nullptr;
    bool attached = false;
    bool gone = false;
    void* claimOwner = nullptr;  // the client holding interface 0
    std::deque<Urb> pendingIn;
    std::map<void*, std::deque<Urb>> done;  // per client, in completion order

    void Finish(const Urb& urb, int32_t status, uint32_t actual) {
        urb.Finish(status, actual);
        done[urb.client].push_back(urb);
    }
};

}  // namespace devsim
