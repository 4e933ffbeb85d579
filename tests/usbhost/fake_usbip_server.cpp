/*
 * Plays the server end of a USB/IP connection on a loopback TCP socket, one step per call. A test
 * gives the client Url(), takes a connection from AcceptImport, then alternates NextUrb with
 * ReturnSubmit or ReturnUnlink and ends with Close. The waiting calls block their thread, so a
 * client that waits for answers needs a thread of its own. The destructor closes just the
 * listening socket; a connection handed out belongs to the caller.
 */
#include "fake_usbip_server.h"

#include <algorithm>

#include "usbhost/net.h"

namespace usbhost_test {

namespace {

bool Readable(int fd, uint32_t timeoutMs) {
    return net::WaitReadable(fd, timeoutMs);
}

}  // namespace

FakeUsbipServer::FakeUsbipServer() {
    // Port 0 asks the system for a free port, so servers can run side by side; Url() needs the
    // number stored in m_port.
    m_listen = net::ListenTcp("127.0.0.1", 0, &m_port);
}

FakeUsbipServer::~FakeUsbipServer() {
    net::CloseSocket(m_listen);
}

std::string FakeUsbipServer::Url(const std::string& busid) const {
    return "usbip://127.0.0.1:" + std::to_string(m_port) + "/" + busid;
}

// The timeout starts anew for each wait: the connection, the import request and each descriptor
// request. A refusal returns -1 even when it was delivered, so only RefuseImport tells a refused
// client from a missing one.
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
    // A refusal is the header alone; the device information follows only a status of success.
    if (!accept) {
        net::WriteAll(fd, reply, usbip::kOpHeaderSize);
        net::CloseSocket(fd);
        return -1;
    }
    usbip::DeviceInfo info;
    info.path = "/sys/devices/fake/usb1/1-1";
    // The bus id is echoed from the request, so whichever one the client names is accepted.
    info.busid = usbip::DecodeBusId(request + usbip::kOpHeaderSize);
    info.busnum = 1;
    info.devnum = 2;
    info.idVendor = 0x1209;
    info.idProduct = 0x0B10;
    info.bNumConfigurations = 1;
    info.bNumInterfaces = 1;
    usbip::EncodeDeviceInfo(info, reply + usbip::kOpHeaderSize);
    net::WriteAll(fd, reply, sizeof(reply));
    // Served before the connection is handed out, so the test's first NextUrb sees what the client
    // sends after enumeration.
    if (!ServeDescriptors(fd, timeoutMs)) {
        net::CloseSocket(fd);
        return -1;
    }
    return fd;
}

// The backend reads the device descriptor, then (with a serial) the language list and the
// serial string, before it reports the device.
bool FakeUsbipServer::ServeDescriptors(int fd, uint32_t timeoutMs) {
    const int requests = m_serial.empty() ? 1 : 3;
    for (int i = 0; i < requests; ++i) {
        Urb urb;
        if (!NextUrb(fd, urb, timeoutMs)) {
            return false;
        }
        const usbip::SetupPacket s = usbip::DecodeSetup(urb.header.setup);
        std::vector<uint8_t> d;
        // The high byte of wValue is the descriptor type and the low byte its index: 0x0100 gives
        // 1, the device descriptor.
        if (s.wValue >> 8 == 1) {
            d = {18,
                 1,
                 0,
                 2,
                 0,
                 0,
                 0,
                 64,
                 0x09,
                 0x12,
                 0x10,
                 0x0B,
                 0,
                 1,
                 1,
                 2,
                 static_cast<uint8_t>(m_serial.empty() ? 0 : 3),
                 1};
        } else if (s.wValue == 0x0300) {
            d = {4, 3, 0x09, 0x04};
        } else {
            // Two header bytes, then two per character: "FAKE0001" gives 2 + 2 * 8 = 18. The
            // length must fit one byte, so a serial may have at most 126 characters, and the zero
            // high bytes suit ASCII only.
            d = {static_cast<uint8_t>(2 + 2 * m_serial.size()), 3};
            for (char c : m_serial) {
                d.push_back(static_cast<uint8_t>(c));
                d.push_back(0);
            }
        }
        // The client never gets more than it asked for: with wLength 8, the 18-byte descriptor is
        // cut to 8.
        d.resize(std::min<std::size_t>(d.size(), s.wLength));
        ReturnSubmit(fd, urb.header.seqnum, 0, d);
    }
    return true;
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
    // Only an OUT submit has bytes after its header. They must be read here, or the next header
    // would be read from the middle of the payload; for IN, length is just the size wanted.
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
    // With data, its size is the length and outLength is ignored. An OUT transfer is answered with
    // empty data and outLength as the count of bytes taken, since the client expects no payload
    // there.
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
