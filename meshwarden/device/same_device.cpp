/*
 * Names the attached device through the driver's identity export and compares it with the name
 * taken when an operation began.
 */
#include "meshwarden/device/same_device.h"

#include "shell/device/same_device.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace meshwarden {

namespace {

constexpr shell::MessagePair kChanged = {
    u"The device changed during the operation: it began in %1 and is now %2. It stopped there: "
    u"start it again on the device meant.",
    u"Uređaj se promijenio tijekom postupka: počeo je u %1, a sada je %2. Postupak je tu stao: "
    u"pokrenite ga ponovno na pravom uređaju."};

}  // namespace

std::string AttachedDeviceName(const LinkChannel& link) {
    KobriDeviceIdentity identity{};
    // A reply other than 1 means no identity was filled in, so the name stays empty.
    if (link.m_pfnIdentity == nullptr || link.m_pfnIdentity(&identity) != 1) {
        return {};
    }
    return shell::DeviceNameOf(identity);
}

std::u16string DeviceChangedText(const std::string& before, const std::string& after) {
    return shell::FillText(kChanged, {shell::MbyteToWide(before), shell::MbyteToWide(after)});
}

bool SameDevice::StillSame() {
    const std::string now = AttachedDeviceName(m_link);
    if (!shell::AnotherDevice(m_start, now)) {
        return true;
    }
    // Kept for the message: Start() and ChangedTo() fit DeviceChangedText's %1 and %2. It is left
    // alone while the device is the same.
    m_changedTo = now;
    return false;
}

}  // namespace meshwarden
