#pragma once
// The WiFi module behind the device's direct mode. The device hands it raw bytes and queues
// whatever it answers, each piece after its own delay.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct ModuleOutput {
    uint32_t delayMs = 0;  // after the input that caused it
    std::string bytes;
};

class WifiModule {
  public:
    virtual ~WifiModule() = default;
    // Power-on state: data mode, nothing half-typed; what was saved stays.
    virtual void Reset() = 0;
    // Called with the device's lock held: must not call back into the device.
    virtual std::vector<ModuleOutput> Input(std::string_view bytes) = 0;
    // The device ended direct mode ("QUITTT"): the module is back in data mode, so the
    // next opening finds it answering "$$$" again.
    virtual void DirectModeClosed() {}
    // One knob command (see ModuleEmulator); empty on success, else what was wrong.
    virtual std::string Knob(std::string_view line) {
        return "module knobs not supported: " + std::string(line);
    }
    // What the module holds, by name ("wlan ssid", "saved wlan pass", ...); empty when unknown.
    virtual std::string Setting(std::string_view) const { return {}; }
};

}  // namespace devsim
