#pragma once
// devsim/: the device emulator, one folder per layer: module/ (the emulated WiFi module),
// device/ (the OBX device with its certificate slots, URL and pass-through) and usb/ (its USB
// function, the USB/IP server and the umockdev face). The knobs (this file), the control
// socket and the program sit on top.
//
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
