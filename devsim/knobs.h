#pragma once
// devsim/: the device emulator, one folder per layer: module/ (the emulated WiFi module),
// device/ (the OBX device with its certificate slots, URL and pass-through) and usb/ (its USB
// function, the USB/IP server and the umockdev face). The knobs (this file, their rows in
// knobs.cpp and module/module_knobs.cpp), the control socket and the program sit on top.
//
// The emulator's fault knobs are one-line text commands, shared by the program's command line
// and its control socket; "module KNOB" reaches the WiFi module's. Numbers, the device's and the
// module's alike, are decimal or 0x-prefixed hex (KnobNumber in knob_table.h); endpoints are
// 3 / 0x03 (OUT) and 129 / 0x81 (IN).

#include <span>
#include <string>
#include <string_view>

#include "devsim/knob_table.h"

namespace devsim {

// The device's rows, "module" last; the module's own are ModuleEmulator::KnobTable().
std::span<const KnobRow> DeviceKnobs();

// Applies one command. Returns an empty string on success, otherwise what was wrong. `server`
// may be null; "detach" and "attach" then fail.
std::string ApplyKnob(Device& device, UsbipServer* server, std::string_view line);

// The control socket's answer to one line: "OK", "ERR" and why, or for "help" "OK" and every
// knob on one line.
std::string ControlAnswer(Device& device, UsbipServer* server, std::string_view line);

// The knob part of --help: each knob with its start option, if any, and what it does.
std::string KnobHelp();

}  // namespace devsim
