#pragma once
// One operation, one device: a Save, Test or update that began in one register and finds another
// answering (the cable moved on the bench) stops rather than configure the wrong module.

#include <string>

#include "meshwarden/device/link_channel.h"

namespace meshwarden {

// The attached device as the service record names it: its serial, or its address when it has
// none. Empty with no device (or a driver that cannot tell).
std::string AttachedDeviceName(const LinkChannel& link);

// "The device changed during the operation: it began in A and is now B. ...", both languages.
std::u16string DeviceChangedText(const std::string& before, const std::string& after);

// The device an operation began with, looked at again before its last step.
class SameDevice {
  public:
    explicit SameDevice(const LinkChannel& link) : m_link(link) {}
    void Begin() {
        m_start = AttachedDeviceName(m_link);
        m_changedTo.clear();
    }
    // False when another device answers now; a device gone fails the next step by itself.
    bool StillSame();
    const std::string& Start() const { return m_start; }
    const std::string& ChangedTo() const { return m_changedTo; }

  private:
    const LinkChannel& m_link;
    std::string m_start;
    std::string m_changedTo;
};

}  // namespace meshwarden
