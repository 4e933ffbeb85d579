#include "usbhost/usbip_import.h"

#include <cstdio>
#include <cstring>

#include "usbhost/net.h"
#include "usbhost/usb_strings.h"
#include "usbhost/usbip_wire.h"

namespace usbhost {

namespace {

// One control IN transfer on the freshly imported device, before its reply reader runs: the
// socket is still ours alone. Nothing on a stall (the device has no such descriptor); false only
// when the connection itself failed or the answer is not one, and then it cannot be trusted.
bool SyncControlIn(int fd, uint32_t devid, uint32_t seq, const usbip::SetupPacket& setup,
                   std::vector<uint8_t>& data) {
    data.clear();
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    h.seqnum = seq;
    h.devid = devid;
    h.direction = usbip::kDirIn;
    h.ep = 0;
    h.length = setup.wLength;
    usbip::EncodeSetup(setup, h.setup);
    uint8_t wire[usbip::kHeaderSize];
    usbip::EncodeHeader(h, wire);
    if (!net::WriteAll(fd, wire, sizeof(wire)) || !net::ReadExact(fd, wire, sizeof(wire))) {
        return false;
    }
    const usbip::Header reply = usbip::DecodeHeader(wire);
    if (reply.command != usbip::USBIP_RET_SUBMIT || reply.seqnum != seq) {
        return false;
    }
    const uint32_t size = reply.status == 0 ? reply.length : 0;
    if (size > setup.wLength) {
        return false;
    }
    data.resize(size);
    return size == 0 || net::ReadExact(fd, data.data(), size);
}

usbip::SetupPacket GetDescriptor(uint8_t type, uint8_t index, uint16_t language, uint16_t length) {
    usbip::SetupPacket s;
    s.bmRequestType = 0x80;
    s.bRequest = usbip::kReqGetDescriptor;
    s.wValue = static_cast<uint16_t>(type << 8 | index);
    s.wIndex = language;
    s.wLength = length;
    return s;
}

// The serial number string, read from the device descriptor's iSerialNumber.
bool ReadSerial(int fd, uint32_t devid, uint32_t& seq, char* serial, std::size_t capacity) {
    std::vector<uint8_t> data;
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeDevice, 0, 0, kDeviceDescriptorSize), data)) {
        return false;
    }
    const uint8_t index = data.size() > kSerialIndexOffset ? data[kSerialIndexOffset] : 0;
    if (index == 0) {
        return true;
    }
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeString, 0, 0, kMaxStringDescriptor), data)) {
        return false;
    }
    const uint16_t language = FirstLanguageId(data.data(), data.size());
    if (!SyncControlIn(fd, devid, seq++,
                       GetDescriptor(kDescriptorTypeString, index, language, kMaxStringDescriptor),
                       data)) {
        return false;
    }
    const std::string text = DecodeStringDescriptor(data.data(), data.size(), capacity - 1);
    std::snprintf(serial, capacity, "%s", text.c_str());
    return true;
}

}  // namespace

UsbipImport ImportUsbip(int fd, const UsbipTarget& target, const std::string& busid) {
    UsbipImport result;
    DeviceInfo& info = result.info;
    const auto fail = [&](const char* why) {
        result.why = why;
        return result;
    };
    uint8_t request[usbip::kOpHeaderSize + usbip::kBusIdSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_IMPORT, 0}, request);
    usbip::EncodeBusId(busid, request + usbip::kOpHeaderSize);
    if (!net::WriteAll(fd, request, sizeof(request))) {
        return fail("the connection broke before the import");
    }
    // A server that never answers must not hold up the retry loop.
    net::SetReceiveTimeout(fd, kUsbipImportTimeoutMs);
    uint8_t op[usbip::kOpHeaderSize];
    uint8_t device[usbip::kDeviceInfoSize];
    if (!net::ReadExact(fd, op, sizeof(op))) {
        return fail("no answer to the import");
    }
    const usbip::OpHeader reply = usbip::DecodeOpHeader(op);
    if (reply.code == usbip::OP_REP_IMPORT && reply.status == usbip::kOpStatusDevBusy) {
        result.outcome = UsbipImported::Busy;
        return fail("busy: the device is imported by another client");
    }
    if (reply.code != usbip::OP_REP_IMPORT || reply.status != usbip::kOpStatusOk ||
        !net::ReadExact(fd, device, sizeof(device))) {
        return fail("the import was refused (no such bus id, or the device is not exported)");
    }
    const usbip::DeviceInfo d = usbip::DecodeDeviceInfo(device);
    if (d.busid != busid) {
        return fail("the server answered with another bus id");
    }
    result.devid = d.busnum << 16 | (d.devnum & 0xFFFF);
    info.vendorId = d.idVendor;
    info.productId = d.idProduct;
    info.deviceClass = d.bDeviceClass;
    std::snprintf(info.location, sizeof(info.location), "usbip:%s", d.busid.c_str());
    std::snprintf(info.address, sizeof(info.address), "%s", UsbipAddress(target, busid).c_str());
    // The import reply carries no strings; the descriptors do, still under the import's bound.
    result.nextSeq = 1;
    if (!ReadSerial(fd, result.devid, result.nextSeq, info.serial, sizeof(info.serial))) {
        return fail("the device's descriptors could not be read after the import");
    }
    net::SetReceiveTimeout(fd, 0);
    result.outcome = UsbipImported::Yes;
    return result;
}

std::string UsbipAddress(const UsbipTarget& target, const std::string& busid) {
    if (!target.busid.empty()) {
        return target.url;
    }
    return target.url + (target.url.back() == '/' ? "" : "/") + busid;
}

std::optional<std::vector<std::string>> UsbipBusIds(const UsbipTarget& target) {
    const int fd = net::ConnectTcp(target.host, target.port, kUsbipConnectTimeoutMs);
    if (fd < 0) {
        return std::nullopt;
    }
    net::SetReceiveTimeout(fd, kUsbipImportTimeoutMs);
    std::optional<std::vector<std::string>> busids;
    uint8_t request[usbip::kOpHeaderSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_DEVLIST, 0}, request);
    uint8_t head[usbip::kOpHeaderSize + 4];
    if (net::WriteAll(fd, request, sizeof(request)) && net::ReadExact(fd, head, sizeof(head))) {
        const usbip::OpHeader op = usbip::DecodeOpHeader(head);
        const uint32_t count = static_cast<uint32_t>(head[8]) << 24 |
                               static_cast<uint32_t>(head[9]) << 16 |
                               static_cast<uint32_t>(head[10]) << 8 | head[11];
        if (op.code == usbip::OP_REP_DEVLIST && op.status == usbip::kOpStatusOk &&
            count <= kUsbipMaxListed) {
            std::vector<std::string> ids;
            bool whole = true;
            for (uint32_t i = 0; i < count && whole; ++i) {
                uint8_t device[usbip::kDeviceInfoSize];
                uint8_t interface[usbip::kInterfaceInfoSize];
                if (!net::ReadExact(fd, device, sizeof(device))) {
                    whole = false;
                    break;
                }
                const usbip::DeviceInfo d = usbip::DecodeDeviceInfo(device);
                for (int k = 0; whole && k < d.bNumInterfaces; ++k) {
                    whole = net::ReadExact(fd, interface, sizeof(interface));
                }
                if (whole) {
                    ids.push_back(d.busid);
                }
            }
            if (whole) {
                busids = std::move(ids);
            }
        }
    }
    net::CloseSocket(fd);
    return busids;
}

}  // namespace usbhost
