/*
 * Builds the device's descriptors from its identity and answers control requests on endpoint 0.
 * Control picks a case by bRequest, checks bmRequestType and the arguments, and returns a status
 * with any IN data cut to wLength; a request that no case accepts ends in the final stall.
 * Endpoint halts and port resets are passed on to the Device, while the chosen configuration is
 * kept here under a mutex. No call has to come first, because the function starts out configured.
 */
#include "devsim/usb/usb_function.h"

#include <algorithm>

namespace devsim {

namespace {

constexpr uint8_t kDescDevice = 1;
constexpr uint8_t kDescConfiguration = 2;
constexpr uint8_t kDescString = 3;
constexpr uint8_t kDescInterface = 4;
constexpr uint8_t kDescEndpoint = 5;
constexpr uint8_t kEndpointBulk = 2;

constexpr uint8_t kReqGetStatus = 0x00;
constexpr uint8_t kReqClearFeature = 0x01;
constexpr uint8_t kReqSetFeature = 0x03;
constexpr uint8_t kReqSetAddress = 0x05;
constexpr uint8_t kReqGetDescriptor = 0x06;
constexpr uint8_t kReqGetConfiguration = 0x08;
constexpr uint8_t kReqSetConfiguration = 0x09;
constexpr uint8_t kReqGetInterface = 0x0A;
constexpr uint8_t kReqSetInterface = 0x0B;
// Feature selectors are numbered separately for each kind of recipient, so these two are compared
// together with bmRequestType.
constexpr uint16_t kFeatureEndpointHalt = 0;
constexpr uint16_t kFeaturePortReset = 4;

// bmRequestType: direction, type (standard/class) and recipient.
constexpr uint8_t kToDevice = 0x00;
constexpr uint8_t kToInterface = 0x01;
constexpr uint8_t kToEndpoint = 0x02;
constexpr uint8_t kFromDevice = 0x80;
constexpr uint8_t kFromInterface = 0x81;
constexpr uint8_t kFromEndpoint = 0x82;
// 0x23 is host to device (0x00), class (0x20) and recipient "other" (0x03), the form used for a
// hub's port.
constexpr uint8_t kClassToPort = 0x23;

// Appends v low byte first, the order USB descriptors use: 0x0200 becomes 00 02.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void AddEndpoint(std::vector<uint8_t>& out, uint8_t address) {
    out.insert(out.end(), {7, kDescEndpoint, address, kEndpointBulk});
    Put16(out, kMaxPacketSize);
    out.push_back(0);  // bInterval: unused for bulk at full speed
}

ControlReply Stall() {
    return ControlReply{kStatusStall, {}};
}

// A host may ask for less than there is: with wLength 9, the 32-byte configuration is cut to its
// first 9 bytes, whose total length field still says 32, so the host knows how much to ask for
// next.
ControlReply In(std::vector<uint8_t> data, uint16_t wLength) {
    if (data.size() > wLength) {
        data.resize(wLength);
    }
    return ControlReply{kStatusOk, std::move(data)};
}

}  // namespace

// The parts add up to the 18 bytes announced first: 2 + 2 + 4 + 2 + 2 + 2 + 4. A field added or
// dropped must change that length too.
std::vector<uint8_t> DeviceDescriptor(const UsbIdentity& identity) {
    std::vector<uint8_t> d = {18, kDescDevice};
    Put16(d, 0x0200);  // USB 2.0
    // Class, subclass and protocol are 0, which leaves the class to the interface descriptor.
    d.insert(d.end(), {0, 0, 0, kMaxPacketSize});
    Put16(d, identity.vendorId);
    Put16(d, identity.productId);
    Put16(d, identity.bcdDevice);
    // Indexes 1, 2 and 3 must stay in step with the ones StringDescriptor maps to manufacturer,
    // product and serial.
    d.insert(d.end(), {1, 2, 3, 1});  // strings, one configuration
    return d;
}

std::vector<uint8_t> ConfigurationDescriptor() {
    std::vector<uint8_t> d = {9, kDescConfiguration};
    Put16(d, 9 + 9 + 7 + 7);
    d.insert(d.end(), {1, kConfigurationValue, 0, 0x80, 50});  // bus powered, 100 mA
    // The 2 is the endpoint count and has to match the AddEndpoint calls below, as does the total
    // length above.
    d.insert(d.end(), {9, kDescInterface, 0, 0, 2, kInterfaceClassVendor, 0, 0, 0});
    AddEndpoint(d, kEndpointIn);
    AddEndpoint(d, kEndpointOut);
    return d;
}

std::vector<uint8_t> StringDescriptor(const UsbIdentity& identity, uint8_t index) {
    if (index == 0) {
        std::vector<uint8_t> d = {4, kDescString};
        Put16(d, kLangIdEnglishUs);
        return d;
    }
    const std::string* text = index == 1   ? &identity.manufacturer
                              : index == 2 ? &identity.product
                              : index == 3 ? &identity.serial
                                           : nullptr;
    if (text == nullptr) {
        return {};
    }
    // bLength is one byte: at most 126 UTF-16 characters fit.
    const std::size_t chars = std::min<std::size_t>(text->size(), 126);
    // "DEVSIM0001" has 10 characters and gives a length of 22; the cap of 126 gives 254. An empty
    // text still yields these two bytes, so it is not mistaken for a missing string.
    std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * chars), kDescString};
    for (std::size_t i = 0; i < chars; ++i) {
        // The cast to an unsigned byte stops sign extension: a char of 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        Put16(d, static_cast<uint8_t>((*text)[i]));
    }
    return d;
}

UsbFunction::UsbFunction(Device& device, UsbIdentity identity)
    : device_(device), identity_(std::move(identity)) {}

// Locked because one thread may read the value while another handles SET_CONFIGURATION.
uint8_t UsbFunction::Configuration() const {
    std::lock_guard lock(mu_);
    return configuration_;
}

ControlReply UsbFunction::Control(const SetupRequest& s, const std::vector<uint8_t>&) {
    const uint8_t endpoint = static_cast<uint8_t>(s.wIndex);
    const bool knownEndpoint = endpoint == kEndpointIn || endpoint == kEndpointOut;
    switch (s.bRequest) {
        case kReqGetDescriptor:
            if (s.bmRequestType != kFromDevice) {
                break;
            }
            // The high byte of wValue is the descriptor type and the low byte its index: 0x0302
            // asks for string 2, the product.
            switch (s.wValue >> 8) {
                case kDescDevice:
                    return In(DeviceDescriptor(identity_), s.wLength);
                case kDescConfiguration:
                    return (s.wValue & 0xFF) == 0 ? In(ConfigurationDescriptor(), s.wLength)
                                                  : Stall();
                case kDescString: {
                    auto d = StringDescriptor(identity_, static_cast<uint8_t>(s.wValue));
                    return d.empty() ? Stall() : In(std::move(d), s.wLength);
                }
                default:
                    return Stall();  // e.g. device qualifier: a full-speed-only device has none
            }
        case kReqGetStatus:
            if (s.bmRequestType == kFromDevice || s.bmRequestType == kFromInterface) {
                // Both status bits are clear: not self-powered, which agrees with the bus-powered
                // configuration, and no remote wake-up.
                return In({0, 0}, s.wLength);
            }
            if (s.bmRequestType == kFromEndpoint && (knownEndpoint || endpoint == 0)) {
                // Endpoint 0 is reported as not halted without asking the device.
                const bool halted = knownEndpoint && device_.Halted(endpoint);
                return In({static_cast<uint8_t>(halted ? 1 : 0), 0}, s.wLength);
            }
            break;
        case kReqGetConfiguration:
            if (s.bmRequestType == kFromDevice) {
                return In({Configuration()}, s.wLength);
            }
            break;
        case kReqSetConfiguration:
            if (s.bmRequestType == kToDevice &&
                (s.wValue == 0 || s.wValue == kConfigurationValue)) {
                std::lock_guard lock(mu_);
                // Value 0 deconfigures the device. The number is merely stored and reported; the
                // other requests here don't depend on it.
                configuration_ = static_cast<uint8_t>(s.wValue);
                return {};
            }
            break;
        case kReqGetInterface:
            if (s.bmRequestType == kFromInterface && s.wIndex == 0) {
                return In({0}, s.wLength);
            }
            break;
        case kReqSetInterface:
            if (s.bmRequestType == kToInterface && s.wIndex == 0 && s.wValue == 0) {
                return {};
            }
            break;
        case kReqSetAddress:
            if (s.bmRequestType == kToDevice) {
                return {};  // the address lives in the host controller; nothing to keep
            }
            break;
        case kReqClearFeature:
            if (s.bmRequestType == kToEndpoint && s.wValue == kFeatureEndpointHalt) {
                if (endpoint == 0) {
                    return {};
                }
                return device_.ClearHalt(endpoint) ? ControlReply{} : Stall();
            }
            break;
        case kReqSetFeature:
            if (s.bmRequestType == kClassToPort && s.wValue == kFeaturePortReset) {
                // A reset aimed at a hub's port is taken as a reset of this device. The stored
                // configuration stays as it was.
                device_.PortReset();
                return {};
            }
            if (s.bmRequestType == kToEndpoint && s.wValue == kFeatureEndpointHalt &&
                knownEndpoint) {
                device_.StallPipe(endpoint);
                return {};
            }
            break;
        default:
            break;
    }
    return Stall();
}

}  // namespace devsim
