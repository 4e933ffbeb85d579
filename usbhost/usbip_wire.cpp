/*
 * Translates between host-order structs and the fixed-size byte blocks of USB/IP, in both
 * directions. The numeric helpers and the text helpers do the byte work, and the public functions
 * place each field at its fixed offset. Nothing here allocates packets, touches a socket or keeps
 * state, so calls are independent and the caller supplies buffers of the full block size. Decoders
 * report no errors: they hand back whatever values the bytes hold. A setup packet is built first,
 * encoded to 8 bytes by EncodeSetup, and then carried unchanged inside a submit header.
 */
#include "usbhost/usbip_wire.h"

#include <algorithm>
#include <cstring>

namespace usbip {

namespace {

// Shifting instead of copying memory makes the result independent of the host's byte order and of
// the alignment of p: 0x0111 is stored as 01 11.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// Each byte is widened to unsigned before the shift; a plain byte promotes to signed int, and 0x80
// or more shifted by 24 would reach the sign bit.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A fixed field, NUL-padded; the last byte always stays NUL.
void PutText(uint8_t* p, std::size_t size, const std::string& text) {
    std::memset(p, 0, size);
    // The size must be at least 1, since size - 1 would wrap at zero. Longer text is cut silently:
    // a 40-character bus id in a 32-byte field keeps its first 31 characters.
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}
// The search is bounded by the field, so a field with no NUL yields all its bytes rather than
// reading past the end.
std::string GetText(const uint8_t* p, std::size_t size) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, size));
    return std::string(reinterpret_cast<const char*>(p),
                       end != nullptr ? static_cast<std::size_t>(end - p) : size);
}

}  // namespace

void EncodeOpHeader(const OpHeader& op, uint8_t out[kOpHeaderSize]) {
    Put16(out, op.version);
    Put16(out + 2, op.code);
    Put32(out + 4, op.status);
}

OpHeader DecodeOpHeader(const uint8_t in[kOpHeaderSize]) {
    // The initializers are positional and depend on the member order version, code, status.
    return OpHeader{Get16(in), Get16(in + 2), Get32(in + 4)};
}

void EncodeBusId(const std::string& busid, uint8_t out[kBusIdSize]) {
    PutText(out, kBusIdSize, busid);
}

std::string DecodeBusId(const uint8_t in[kBusIdSize]) {
    return GetText(in, kBusIdSize);
}

void EncodeDeviceInfo(const DeviceInfo& info, uint8_t out[kDeviceInfoSize]) {
    PutText(out, kPathSize, info.path);
    // The offsets leave no gaps: 256 + 32 = 288, three 32-bit numbers reach 300, three 16-bit ones
    // reach 306, and six single bytes end at 312, which is kDeviceInfoSize. DecodeDeviceInfo must
    // use the same offsets.
    PutText(out + 256, kBusIdSize, info.busid);
    Put32(out + 288, info.busnum);
    Put32(out + 292, info.devnum);
    Put32(out + 296, info.speed);
    Put16(out + 300, info.idVendor);
    Put16(out + 302, info.idProduct);
    Put16(out + 304, info.bcdDevice);
    out[306] = info.bDeviceClass;
    out[307] = info.bDeviceSubClass;
    out[308] = info.bDeviceProtocol;
    out[309] = info.bConfigurationValue;
    out[310] = info.bNumConfigurations;
    out[311] = info.bNumInterfaces;
}

DeviceInfo DecodeDeviceInfo(const uint8_t in[kDeviceInfoSize]) {
    DeviceInfo info;
    info.path = GetText(in, kPathSize);
    info.busid = GetText(in + 256, kBusIdSize);
    info.busnum = Get32(in + 288);
    info.devnum = Get32(in + 292);
    info.speed = Get32(in + 296);
    info.idVendor = Get16(in + 300);
    info.idProduct = Get16(in + 302);
    info.bcdDevice = Get16(in + 304);
    info.bDeviceClass = in[306];
    info.bDeviceSubClass = in[307];
    info.bDeviceProtocol = in[308];
    info.bConfigurationValue = in[309];
    info.bNumConfigurations = in[310];
    info.bNumInterfaces = in[311];
    return info;
}

void EncodeInterfaceInfo(const InterfaceInfo& info, uint8_t out[kInterfaceInfoSize]) {
    out[0] = info.bInterfaceClass;
    out[1] = info.bInterfaceSubClass;
    out[2] = info.bInterfaceProtocol;
    // The fourth byte carries no field; it is written so that no stale buffer content goes out.
    out[3] = 0;
}

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]) {
    // Clearing first matters because the commands fill different amounts: an unlink writes only up
    // to byte 24, and the rest must not carry old data.
    std::memset(out, 0, kHeaderSize);
    Put32(out, h.command);
    Put32(out + 4, h.seqnum);
    Put32(out + 8, h.devid);
    Put32(out + 12, h.direction);
    Put32(out + 16, h.ep);
    switch (h.command) {
        case USBIP_CMD_SUBMIT:
            Put32(out + 20, h.transferFlags);
            Put32(out + 24, h.length);
            Put32(out + 28, h.startFrame);
            Put32(out + 32, h.numberOfPackets);
            Put32(out + 36, h.interval);
            // These bytes are already in USB order, so they are copied without swapping.
            std::memcpy(out + 40, h.setup, 8);
            break;
        case USBIP_RET_SUBMIT:
            // A negative status travels as two's complement: -104 becomes 0xFFFFFF98, and
            // DecodeHeader casts it back.
            Put32(out + 20, static_cast<uint32_t>(h.status));
            Put32(out + 24, h.length);
            Put32(out + 28, h.startFrame);
            Put32(out + 32, h.numberOfPackets);
            Put32(out + 36, h.errorCount);
            break;
        case USBIP_CMD_UNLINK:
            Put32(out + 20, h.unlinkSeqnum);
            break;
        case USBIP_RET_UNLINK:
            Put32(out + 20, static_cast<uint32_t>(h.status));
            break;
        default:
            break;
    }
}

Header DecodeHeader(const uint8_t in[kHeaderSize]) {
    // Fields that the command does not carry keep their defaults. An unknown command still returns
    // its five common fields, so the caller has to look at command before relying on the others.
    Header h;
    h.command = Get32(in);
    h.seqnum = Get32(in + 4);
    h.devid = Get32(in + 8);
    h.direction = Get32(in + 12);
    h.ep = Get32(in + 16);
    switch (h.command) {
        case USBIP_CMD_SUBMIT:
            h.transferFlags = Get32(in + 20);
            h.length = Get32(in + 24);
            h.startFrame = Get32(in + 28);
            h.numberOfPackets = Get32(in + 32);
            h.interval = Get32(in + 36);
            std::memcpy(h.setup, in + 40, 8);
            break;
        case USBIP_RET_SUBMIT:
            h.status = static_cast<int32_t>(Get32(in + 20));
            h.length = Get32(in + 24);
            h.startFrame = Get32(in + 28);
            h.numberOfPackets = Get32(in + 32);
            h.errorCount = Get32(in + 36);
            break;
        case USBIP_CMD_UNLINK:
            h.unlinkSeqnum = Get32(in + 20);
            break;
        case USBIP_RET_UNLINK:
            h.status = static_cast<int32_t>(Get32(in + 20));
            break;
        default:
            break;
    }
    return h;
}

// The 16-bit values go low byte first, unlike everything written by Put16: a wLength of 0x0112
// becomes 12 01.
void EncodeSetup(const SetupPacket& s, uint8_t out[8]) {
    out[0] = s.bmRequestType;
    out[1] = s.bRequest;
    out[2] = static_cast<uint8_t>(s.wValue);
    out[3] = static_cast<uint8_t>(s.wValue >> 8);
    out[4] = static_cast<uint8_t>(s.wIndex);
    out[5] = static_cast<uint8_t>(s.wIndex >> 8);
    out[6] = static_cast<uint8_t>(s.wLength);
    out[7] = static_cast<uint8_t>(s.wLength >> 8);
}

SetupPacket DecodeSetup(const uint8_t in[8]) {
    return SetupPacket{in[0], in[1], static_cast<uint16_t>(in[2] | in[3] << 8),
                       static_cast<uint16_t>(in[4] | in[5] << 8),
                       static_cast<uint16_t>(in[6] | in[7] << 8)};
}

SetupPacket ClearHaltSetup(uint8_t endpoint) {
    // The endpoint goes into wIndex as given, so it must be the full address with the direction
    // bit: 0x81 encodes to 02 01 00 00 81 00 00 00. A zero wLength means no data stage.
    return SetupPacket{kRequestTypeEndpoint, kReqClearFeature, kFeatureEndpointHalt, endpoint, 0};
}

SetupPacket PortResetSetup() {
    // For a port request wIndex holds the port number, here always 1.
    return SetupPacket{kRequestTypePort, kReqSetFeature, kFeaturePortReset, 1, 0};
}

}  // namespace usbip
