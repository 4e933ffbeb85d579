#pragma once
// One emulated device with a serial of its own behind a USB/IP server on a free port, for tests
// that tell devices apart by serial.

#include <memory>
#include <string>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"

namespace test_support {

struct NamedEmulator {
    devsim::Device device;
    std::unique_ptr<devsim::UsbipServer> server;
    explicit NamedEmulator(const std::string& serial) {
        devsim::UsbIdentity identity;
        identity.serial = serial;
        server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0, "1-1", identity);
    }
    std::string Url() const {
        return "usbip://127.0.0.1:" + std::to_string(server->Port()) + "/1-1";
    }
};

}  // namespace test_support
