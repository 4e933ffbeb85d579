#pragma once
// The WiFi module behind the device's pass-through. The device hands it raw bytes and queues
// whatever it answers; a fuller module emulator can replace the minimal one behind this
// interface.

#include <cstdint>
#include <memory>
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
    // Power-on state: data mode, nothing half-typed.
    virtual void Reset() = 0;
    // Called with the device's lock held: must not call back into the device.
    virtual std::vector<ModuleOutput> Input(std::string_view bytes) = 0;
};

inline constexpr std::string_view kModuleVersionLine =
    "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171";
inline constexpr std::string_view kModulePrompt = "<4.41>";

// "$$$" enters command mode ("CMD"); in command mode "ver", "exit" and the empty line are
// understood, anything else is "ERR: ?-Cmd". Data-mode bytes go nowhere.
class MinimalWifiModule final : public WifiModule {
  public:
    void Reset() override;
    std::vector<ModuleOutput> Input(std::string_view bytes) override;

  private:
    std::string Execute(const std::string& line);

    static constexpr std::size_t kMaxCommandLine = 256;
    bool commandMode_ = false;
    int dollars_ = 0;
    std::string line_;
    bool lineOverflow_ = false;
};

}  // namespace devsim
