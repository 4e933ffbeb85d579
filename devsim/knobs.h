#pragma once
// The emulator's fault knobs as one-line text commands, shared by the program's command line
// and its control socket:
//   latency MS | syn MS | nak N | badbcc N | silent on|off | keeppass on|off | keepstale on|off |
//   fail CMD on|off | diag TEXT | failxfer EP N | stall EP | detach | attach | reset |
//   refuseline CMD N | baddigest CMD on|off | urlanswer on TEXT|off | detachafter N |
//   module KNOB (see ModuleEmulator)
// Numbers are decimal or 0x-prefixed hex; endpoints are 3 / 0x03 (OUT) and 129 / 0x81 (IN).

#include <string>
#include <string_view>

namespace devsim {

class Device;
class UsbipServer;

// Applies one command. Returns an empty string on success, otherwise what was wrong. `server`
// may be null; "detach" and "attach" then fail.
std::string ApplyKnob(Device& device, UsbipServer* server, std::string_view line);

}  // namespace devsim
