/*
 * Names the attached device and builds the texts that mention it: the warning that the device
 * changed during a store or a verification, and the status line after a good Save. The name comes
 * from the driver at the moment of the call, so a caller that wants to detect a change must keep
 * the first name and ask again later.
 */
#include "quillmount/device/same_device.h"

#include "quillmount/detail_messages.h"
#include "shell/device/same_device.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace quillmount {

namespace {

constexpr shell::MessagePair kChanged = {
    u"The device changed during the store: it began in %1 and is now %2. The store stopped "
    u"there: store again into the device meant.",
    u"Uređaj se promijenio tijekom spremanja: počelo je u %1, a sada je %2. Spremanje je tu "
    u"stalo: spremite ponovno u pravi uređaj."};
constexpr shell::MessagePair kChangedInVerify = {
    u"The device changed during the verification: it began in %1 and is now %2. Verify again "
    u"on the device meant.",
    u"Uređaj se promijenio tijekom provjere: počela je u %1, a sada je %2. Provjerite ponovno "
    u"na pravom uređaju."};
constexpr shell::MessagePair kStoredIn = {u"Stored and verified in the device %1.",
                                          u"Spremljeno i provjereno u uređaju %1."};

}  // namespace

std::string AttachedDeviceName(const DeviceLink& link) {
    ObxDeviceIdentity identity{};
    // A missing export and any answer other than 1 both give the empty name, so two empty names do
    // not prove that it is the same device.
    if (link.m_pfnDeviceIdentity == nullptr || link.m_pfnDeviceIdentity(&identity) != 1) {
        return {};
    }
    return shell::DeviceNameOf(identity);
}

std::u16string DeviceChangedText(const std::string& before, const std::string& after, bool verify) {
    // The order of the list matters: the first name fills %1, the device it began in, and the
    // second fills %2, the one attached now.
    return shell::FillText(verify ? kChangedInVerify : kChanged,
                           {shell::MbyteToWide(before), shell::MbyteToWide(after)});
}

std::u16string StoredAndVerifiedText(const std::string& device) {
    // Without a name the general sentence is used, since kStoredIn would end in a gap where %1
    // stands.
    if (device.empty()) {
        return std::u16string(shell::PickText(DetailOf(DetailMessage::StoredAndVerified)));
    }
    return shell::FillText(kStoredIn, {shell::MbyteToWide(device)});
}

}  // namespace quillmount
