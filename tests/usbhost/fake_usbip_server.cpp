#include "fake_usbip_server.h"

#include "usbhost/net.h"

namespace usbhost_test {

namespace {

bool Readable(int fd, uint32_t timeoutMs) {
    return net::WaitReadable(fd, timeoutMs);
}

}  // namespace

FakeUsbipServer::FakeUsbipServer() {
    m_listen = net::ListenTcp("127.0.0.1", 0, &m_port);
}

FakeUsbipServer::~FakeUsbipServer() {
    net::CloseSocket(m_listen);
}

std::string FakeUsbipServer::Url(const std::string& busid) const {
    return "usbip://127.0.0.1:" + std::to_string(m_port) + "/" + busid;
}

int FakeUsbipServer::AcceptImport(bool accept, uint32_t timeoutMs) {
    if (!Readable(m_listen, timeoutMs)) {
        return -1;
    }
    const int fd = net::Accept(m_listen);
    if (fd < 0) {
        return -1;
    }
    uint8_t request[usbip::kOpHeaderSize + usbip::kBusIdSize];
    if (!Readable(fd, timeoutMs) || !net::ReadExact(fd, request, sizeof(request)) ||
        usbip::DecodeOpHeader(request).code != usbip::OP_REQ_IMPORT) {
        net::CloseSocket(fd);
        return -1;
    }
    uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceInfoSize] = {};
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REP_IMPORT,
                           accept ? usbip::kOpStatusOk : usbip::kOpStatusError},
                          reply);
    if (!accept) {
        net::WriteAll(fd, reply, usbip::kOpHeaderSize);
        net::CloseSocket(fd);
        return -1;
    }
    usbip::DeviceInfo info;
    info.path = "/sys/devices/fake/usb1/1-1";
    info.busid = usbip::DecodeBusId(request + usbip::kOpHeaderSize);
    info.busnum = 1;
    info.devnum = 2;
    info.idVendor = 0x1209;
    info.idProduct = 0x0B10;
    info.bNumConfigurations = 1;
    info.bNumInterfaces = 1;
    usbip::EncodeDeviceInfo(info, reply + usbip::kOpHeaderSize);
    net::WriteAll(fd, reply, sizeof(reply));
    return fd;
}

bool FakeUsbipServer::RefuseImport(uint32_t timeoutMs) {
    if (!Readable(m_listen, timeoutMs)) {
        return false;
    }
    const int fd = net::Accept(m_listen);
    if (fd < 0) {
        return false;
    }
    uint8_t request[usbip::kOpHeaderSize + usbip::kBusIdSize];
    const bool asked = Readable(fd, timeoutMs) && net::ReadExact(fd, request, sizeof(request)) &&
                       usbip::DecodeOpHeader(request).code == usbip::OP_REQ_IMPORT;
    if (asked) {
        uint8_t reply[usbip::kOpHeaderSize] = {};
        usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REP_IMPORT, usbip::kOpStatusError},
                              reply);
        net::WriteAll(fd, reply, sizeof(reply));
    }
    net::CloseSocket(fd);
    return asked;
}

bool FakeUsbipServer::NextUrb(int fd, Urb& urb, uint32_t timeoutMs) {
    uint8_t wire[usbip::kHeaderSize];
    if (!Readable(fd, timeoutMs) || !net::ReadExact(fd, wire, sizeof(wire))) {
        return false;
    }
    urb.header = usbip::DecodeHeader(wire);
    urb.data.clear();
    if (urb.header.command == usbip::USBIP_CMD_SUBMIT && urb.header.direction == usbip::kDirOut &&
        urb.header.length > 0) {
        urb.data.resize(urb.header.length);
        return net::ReadExact(fd, urb.data.data(), urb.data.size());
    }
    return true;
}

void FakeUsbipServer::ReturnSubmit(int fd, uint32_t seqnum, int32_t status,
                                   const std::vector<uint8_t>& data, uint32_t outLength) {
    usbip::Header h;
    h.command = usbip::USBIP_RET_SUBMIT;
    h.seqnum = seqnum;
    h.status = status;
    h.length = data.empty() ? outLength : static_cast<uint32_t>(data.size());
    uint8_t wire[usbip::kHeaderSize];
    usbip::EncodeHeader(h, wire);
    net::WriteAll(fd, wire, sizeof(wire));
    if (!data.empty()) {
        net::WriteAll(fd, data.data(), data.size());
    }
}

void FakeUsbipServer::ReturnUnlink(int fd, uint32_t seqnum, int32_t status) {
    usbip::Header h;
    h.command = usbip::USBIP_RET_UNLINK;
    h.seqnum = seqnum;
    h.status = status;
    uint8_t wire[usbip::kHeaderSize];
    usbip::EncodeHeader(h, wire);
    net::WriteAll(fd, wire, sizeof(wire));
}

void FakeUsbipServer::Close(int fd) {
    net::ShutdownSocket(fd);
    net::CloseSocket(fd);
}

}  // namespace usbhost_test
