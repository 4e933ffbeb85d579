// The server's list side: its peers, which one owns a bus id, and what the device list says of
// each device.

#include <vector>

#include "devsim/usb/usbip_server.h"
#include "usbhost/net.h"
#include "usbhost/usbip_wire.h"

namespace devsim {

namespace {

// The leading number of `text` from `from` on, at most five digits; `fallback` without one.
uint32_t NumberAt(const std::string& text, std::size_t from, uint32_t fallback) {
    uint32_t n = 0;
    std::size_t i = from;
    for (; i < text.size() && i < from + 5 && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return i == from || n == 0 ? fallback : n;
}

uint32_t BusNumber(const std::string& busid) {
    return NumberAt(busid, 0, 1);
}

// "1-1" is device 2 on its bus, as the first device behind a root hub is; "1-3" device 4.
uint32_t DeviceNumber(const std::string& busid) {
    const std::size_t dash = busid.find('-');
    return dash == std::string::npos ? 2 : NumberAt(busid, dash + 1, 1) + 1;
}

}  // namespace

void UsbipServer::AddPeer(UsbipServer& peer) {
    peers_.push_back(&peer);
}

UsbipServer& UsbipServer::Owner(const std::string& busid) {
    for (UsbipServer* peer : peers_) {
        if (peer->busid_ == busid) {
            return *peer;
        }
    }
    return *this;
}

usbip::DeviceInfo UsbipServer::ExportedDevice() const {
    usbip::DeviceInfo info;
    info.path = "/sys/devices/talvorin-devsim/" + busid_;
    info.busid = busid_;
    info.busnum = BusNumber(busid_);
    info.devnum = DeviceNumber(busid_);
    info.speed = usbip::kSpeedFull;
    info.idVendor = function_.Identity().vendorId;
    info.idProduct = function_.Identity().productId;
    info.bcdDevice = function_.Identity().bcdDevice;
    info.bConfigurationValue = function_.Configuration();
    info.bNumConfigurations = 1;
    info.bNumInterfaces = 1;
    return info;
}

bool UsbipServer::ReplyDevlist(int fd) {
    std::vector<const UsbipServer*> exported;
    if (Attached()) {
        exported.push_back(this);
    }
    for (const UsbipServer* peer : peers_) {
        if (peer->Attached()) {
            exported.push_back(peer);
        }
    }
    constexpr std::size_t kEntry = usbip::kDeviceInfoSize + usbip::kInterfaceInfoSize;
    std::vector<uint8_t> reply(usbip::kOpHeaderSize + 4 + exported.size() * kEntry);
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REP_DEVLIST, usbip::kOpStatusOk},
                          reply.data());
    uint8_t* p = reply.data() + usbip::kOpHeaderSize;
    p[2] = static_cast<uint8_t>(exported.size() >> 8);  // big-endian device count
    p[3] = static_cast<uint8_t>(exported.size());
    p += 4;
    for (const UsbipServer* server : exported) {
        usbip::EncodeDeviceInfo(server->ExportedDevice(), p);
        usbip::EncodeInterfaceInfo({kInterfaceClassVendor, 0, 0}, p + usbip::kDeviceInfoSize);
        p += kEntry;
    }
    return net::WriteAll(fd, reply.data(), reply.size());
}

}  // namespace devsim
