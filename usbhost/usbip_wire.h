#pragma once
// The USB/IP wire format (the Linux kernel's "USB/IP protocol" document): the operation packets
// that list and import a device, and the 48-byte URB headers. All fields are big-endian on the
// wire; the setup packet keeps USB's own little-endian layout.

#include <cstddef>
#include <cstdint>
#include <string>

namespace usbip {

inline constexpr uint16_t kDefaultPort = 3240;
inline constexpr uint16_t kVersion = 0x0111;

inline constexpr uint16_t OP_REQ_DEVLIST = 0x8005;
inline constexpr uint16_t OP_REP_DEVLIST = 0x0005;
inline constexpr uint16_t OP_REQ_IMPORT = 0x8003;
inline constexpr uint16_t OP_REP_IMPORT = 0x0003;
inline constexpr uint32_t kOpStatusOk = 0;
inline constexpr uint32_t kOpStatusError = 1;
// usbipd's answer to an import of a device another client has imported.
inline constexpr uint32_t kOpStatusDevBusy = 2;

inline constexpr uint32_t USBIP_CMD_SUBMIT = 1;
inline constexpr uint32_t USBIP_CMD_UNLINK = 2;
inline constexpr uint32_t USBIP_RET_SUBMIT = 3;
inline constexpr uint32_t USBIP_RET_UNLINK = 4;

inline constexpr uint32_t kDirOut = 0;
inline constexpr uint32_t kDirIn = 1;

inline constexpr std::size_t kOpHeaderSize = 8;
inline constexpr std::size_t kBusIdSize = 32;
inline constexpr std::size_t kPathSize = 256;
inline constexpr std::size_t kDeviceInfoSize = 312;
inline constexpr std::size_t kInterfaceInfoSize = 4;
inline constexpr std::size_t kHeaderSize = 48;

// Speeds as the kernel numbers them (enum usb_device_speed).
inline constexpr uint32_t kSpeedFull = 2;
inline constexpr uint32_t kSpeedHigh = 3;

struct OpHeader {
    uint16_t version = kVersion;
    uint16_t code = 0;
    uint32_t status = 0;
};

struct DeviceInfo {
    std::string path;   // at most 255 characters on the wire
    std::string busid;  // at most 31 characters on the wire
    uint32_t busnum = 0;
    uint32_t devnum = 0;
    uint32_t speed = kSpeedFull;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint8_t bDeviceClass = 0;
    uint8_t bDeviceSubClass = 0;
    uint8_t bDeviceProtocol = 0;
    uint8_t bConfigurationValue = 0;
    uint8_t bNumConfigurations = 0;
    uint8_t bNumInterfaces = 0;
};

struct InterfaceInfo {
    uint8_t bInterfaceClass = 0;
    uint8_t bInterfaceSubClass = 0;
    uint8_t bInterfaceProtocol = 0;
};

// Completion codes travel as negative Linux errno numbers, whatever the host's own <cerrno>
// says: the exporting side is a Linux kernel (or speaks like one). Windows' C runtime numbers
// ECONNRESET, ETIMEDOUT and the like differently, so the host's names must never be compared
// with a wire status.
inline constexpr int32_t kErrnoNoEntry = 2;      // ENOENT: unlinked before it started
inline constexpr int32_t kErrnoNoDevice = 19;    // ENODEV
inline constexpr int32_t kErrnoPipe = 32;        // EPIPE: endpoint stalled
inline constexpr int32_t kErrnoProtocol = 71;    // EPROTO
inline constexpr int32_t kErrnoOverflow = 75;    // EOVERFLOW
inline constexpr int32_t kErrnoConnReset = 104;  // ECONNRESET: unlinked
inline constexpr int32_t kErrnoShutdown = 108;   // ESHUTDOWN: device gone
inline constexpr int32_t kErrnoTimedOut = 110;   // ETIMEDOUT

// One URB header. Which fields travel depends on `command`:
//   CMD_SUBMIT: transferFlags, length (transfer_buffer_length), startFrame, numberOfPackets,
//               interval, setup
//   RET_SUBMIT: status, length (actual_length), startFrame, numberOfPackets, errorCount
//   CMD_UNLINK: unlinkSeqnum
//   RET_UNLINK: status
struct Header {
    uint32_t command = 0;
    uint32_t seqnum = 0;
    uint32_t devid = 0;  // busnum << 16 | devnum
    uint32_t direction = kDirOut;
    uint32_t ep = 0;
    uint32_t transferFlags = 0;
    int32_t status = 0;  // 0 or a negative wire errno (kErrno...)
    uint32_t length = 0;
    uint32_t startFrame = 0;
    uint32_t numberOfPackets = 0;
    uint32_t interval = 0;
    uint32_t errorCount = 0;
    uint8_t setup[8] = {};
    uint32_t unlinkSeqnum = 0;
};

struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};

void EncodeOpHeader(const OpHeader& op, uint8_t out[kOpHeaderSize]);
OpHeader DecodeOpHeader(const uint8_t in[kOpHeaderSize]);

void EncodeBusId(const std::string& busid, uint8_t out[kBusIdSize]);
std::string DecodeBusId(const uint8_t in[kBusIdSize]);

void EncodeDeviceInfo(const DeviceInfo& info, uint8_t out[kDeviceInfoSize]);
DeviceInfo DecodeDeviceInfo(const uint8_t in[kDeviceInfoSize]);

void EncodeInterfaceInfo(const InterfaceInfo& info, uint8_t out[kInterfaceInfoSize]);

void EncodeHeader(const Header& header, uint8_t out[kHeaderSize]);
Header DecodeHeader(const uint8_t in[kHeaderSize]);

void EncodeSetup(const SetupPacket& setup, uint8_t out[8]);
SetupPacket DecodeSetup(const uint8_t in[8]);

// Standard requests the backends and the emulator use.
inline constexpr uint8_t kReqGetStatus = 0x00;
inline constexpr uint8_t kReqClearFeature = 0x01;
inline constexpr uint8_t kReqSetFeature = 0x03;
inline constexpr uint8_t kReqSetAddress = 0x05;
inline constexpr uint8_t kReqGetDescriptor = 0x06;
inline constexpr uint8_t kReqGetConfiguration = 0x08;
inline constexpr uint8_t kReqSetConfiguration = 0x09;
inline constexpr uint8_t kReqGetInterface = 0x0A;
inline constexpr uint8_t kReqSetInterface = 0x0B;
inline constexpr uint16_t kFeatureEndpointHalt = 0;
inline constexpr uint16_t kFeaturePortReset = 4;
// bmRequestType of a hub class request to a port; the stub driver turns SET_FEATURE(PORT_RESET)
// of this type into a reset of the exported device.
inline constexpr uint8_t kRequestTypePort = 0x23;
inline constexpr uint8_t kRequestTypeEndpoint = 0x02;

SetupPacket ClearHaltSetup(uint8_t endpoint);
SetupPacket PortResetSetup();

}  // namespace usbip
