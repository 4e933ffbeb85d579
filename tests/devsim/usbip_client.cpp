/*
 * Plays the client side of USB/IP over one blocking TCP socket. After Connect, a device list or an
 * import is a request and its reply in a single call. After an import, the submit and unlink calls
 * only write, and Read fetches one reply at a time in whatever order the server sends them. The
 * submit calls record the sequence numbers of INs, which Read needs to tell whether data follows a
 * reply header.
 */
#include "usbip_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include "usbhost/net.h"

namespace devsim_test {

UsbipClient::~UsbipClient() {
    Close();
}

bool UsbipClient::Connect(uint16_t port, uint32_t readTimeoutMs) {
    // Lets one client be reused: the old socket goes, and so do the IN numbers that belonged to
    // it.
    Close();
    fd_ = net::ConnectTcp("127.0.0.1", port, 5000);
    if (fd_ < 0) {
        return false;
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A value
    // of 0 would mean no time-out at all to the socket.
    timeval tv{static_cast<time_t>(readTimeoutMs / 1000),
               static_cast<suseconds_t>(readTimeoutMs % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return true;
}

void UsbipClient::Close() {
    net::CloseSocket(fd_);
    fd_ = -1;
    inSeqnums_.clear();
}

std::optional<UsbipClient::Devlist> UsbipClient::ListDevices() {
    uint8_t req[usbip::kOpHeaderSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_DEVLIST, 0}, req);
    // The header plus the four-byte device count that follows it. The header is handed back
    // undecided, so the caller checks its code and status.
    uint8_t head[usbip::kOpHeaderSize + 4];
    if (!net::WriteAll(fd_, req, sizeof(req)) || !net::ReadExact(fd_, head, sizeof(head))) {
        return std::nullopt;
    }
    Devlist list;
    list.op = usbip::DecodeOpHeader(head);
    // Big-endian, so the bytes 0, 0, 0, 1 give 1.
    const uint32_t count =
        static_cast<uint32_t>(head[8]) << 24 | head[9] << 16 | head[10] << 8 | head[11];
    // Reads at most 16 devices, whatever count the reply claims.
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        uint8_t info[usbip::kDeviceInfoSize];
        if (!net::ReadExact(fd_, info, sizeof(info))) {
            return std::nullopt;
        }
        list.devices.push_back(usbip::DecodeDeviceInfo(info));
        // Interface records sit directly behind their own device record, so they have to be read
        // here before the next device. Their first byte is the class.
        for (int k = 0; k < list.devices.back().bNumInterfaces; ++k) {
            uint8_t iface[usbip::kInterfaceInfoSize];
            if (!net::ReadExact(fd_, iface, sizeof(iface))) {
                return std::nullopt;
            }
            list.interfaceClasses.push_back(iface[0]);
        }
    }
    return list;
}

std::optional<uint32_t> UsbipClient::Import(const std::string& busid, usbip::DeviceInfo* info) {
    uint8_t req[usbip::kOpHeaderSize + usbip::kBusIdSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_IMPORT, 0}, req);
    usbip::EncodeBusId(busid, req + usbip::kOpHeaderSize);
    uint8_t head[usbip::kOpHeaderSize];
    if (!net::WriteAll(fd_, req, sizeof(req)) || !net::ReadExact(fd_, head, sizeof(head))) {
        return std::nullopt;
    }
    const usbip::OpHeader op = usbip::DecodeOpHeader(head);
    if (op.code != usbip::OP_REP_IMPORT) {
        return std::nullopt;
    }
    // A refusal ends after the header; only an accepted import is followed by a device record.
    // That record is read even when info is null, or its bytes would be taken for the next reply
    // header.
    if (op.status == usbip::kOpStatusOk) {
        uint8_t raw[usbip::kDeviceInfoSize];
        if (!net::ReadExact(fd_, raw, sizeof(raw))) {
            return std::nullopt;
        }
        if (info != nullptr) {
            *info = usbip::DecodeDeviceInfo(raw);
        }
    }
    return op.status;
}

bool UsbipClient::Send(const usbip::Header& h, const std::vector<uint8_t>& data) {
    uint8_t raw[usbip::kHeaderSize];
    usbip::EncodeHeader(h, raw);
    return net::WriteAll(fd_, raw, sizeof(raw)) &&
           (data.empty() || net::WriteAll(fd_, data.data(), data.size()));
}

bool UsbipClient::SubmitOut(uint32_t seqnum, uint32_t ep, const std::vector<uint8_t>& data) {
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    h.seqnum = seqnum;
    // Bus number in the high half, device number in the low: bus 1, device 2 gives 0x10002.
    h.devid = 1 << 16 | 2;
    h.direction = usbip::kDirOut;
    h.ep = ep;
    h.length = static_cast<uint32_t>(data.size());
    // Marks a transfer that is not isochronous.
    h.numberOfPackets = 0xFFFFFFFF;
    return Send(h, data);
}

bool UsbipClient::SubmitIn(uint32_t seqnum, uint32_t ep, uint32_t length) {
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    h.seqnum = seqnum;
    h.devid = 1 << 16 | 2;
    h.direction = usbip::kDirIn;
    h.ep = ep;
    // The most the caller will accept, not a payload size; no data follows the header.
    h.length = length;
    h.numberOfPackets = 0xFFFFFFFF;
    inSeqnums_.insert(seqnum);
    return Send(h, {});
}

bool UsbipClient::SubmitControl(uint32_t seqnum, const usbip::SetupPacket& setup,
                                const std::vector<uint8_t>& outData) {
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    h.seqnum = seqnum;
    h.devid = 1 << 16 | 2;
    // Bit 7 of bmRequestType is the direction: 0x80 reads from the device, 0x40 writes to it. An
    // IN asks for wLength bytes, an OUT announces the size of outData.
    const bool in = (setup.bmRequestType & 0x80) != 0;
    h.direction = in ? usbip::kDirIn : usbip::kDirOut;
    h.ep = 0;
    h.length = in ? setup.wLength : static_cast<uint32_t>(outData.size());
    h.numberOfPackets = 0xFFFFFFFF;
    usbip::EncodeSetup(setup, h.setup);
    if (in) {
        inSeqnums_.insert(seqnum);
    }
    return Send(h, outData);
}

// Takes two numbers: seqnum names the unlink itself and comes back in its reply, victim names the
// submit to cancel.
bool UsbipClient::Unlink(uint32_t seqnum, uint32_t victim) {
    usbip::Header h;
    h.command = usbip::USBIP_CMD_UNLINK;
    h.seqnum = seqnum;
    h.devid = 1 << 16 | 2;
    h.unlinkSeqnum = victim;
    return Send(h, {});
}

std::optional<UsbipClient::Reply> UsbipClient::Read() {
    uint8_t raw[usbip::kHeaderSize];
    if (!net::ReadExact(fd_, raw, sizeof(raw))) {
        return std::nullopt;
    }
    Reply reply;
    reply.header = usbip::DecodeHeader(raw);
    // The length field alone cannot decide this: the reply to a 32-byte OUT also says 32 but has
    // no data behind it, and waiting for some would swallow the next header.
    if (reply.header.command == usbip::USBIP_RET_SUBMIT &&
        inSeqnums_.count(reply.header.seqnum) != 0 && reply.header.length > 0) {
        // Bounds the allocation to 65536 bytes, since the length comes off the wire.
        if (reply.header.length > 64 * 1024) {
            return std::nullopt;
        }
        reply.data.resize(reply.header.length);
        if (!net::ReadExact(fd_, reply.data.data(), reply.data.size())) {
            return std::nullopt;
        }
    }
    return reply;
}

bool UsbipClient::ClosedByPeer() {
    uint8_t byte;
    // Zero means end of stream. A time-out or error gives -1 and a waiting reply gives 1, so both
    // count as not closed; in the latter case one byte of that reply is consumed.
    return recv(fd_, &byte, 1, 0) == 0;
}

}  // namespace devsim_test
