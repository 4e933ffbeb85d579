#pragma once
// The emulated device served over USB/IP, with KOBRI_USB pointing the link driver at it.

#include <QString>
#include <QtGlobal>
#include <memory>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"

// False when the server cannot listen; KOBRI_USB is then left as it was.
inline bool ServeOverUsbip(devsim::Device& device, std::unique_ptr<devsim::UsbipServer>& server) {
    server = std::make_unique<devsim::UsbipServer>(device, "127.0.0.1", 0);
    if (!server->Start()) {
        return false;
    }
    qputenv("KOBRI_USB", QStringLiteral("usbip://127.0.0.1:%1/1-1").arg(server->Port()).toUtf8());
    return true;
}
