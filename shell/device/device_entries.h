#pragma once
// The device choice as rows of a command line's table: --device on every command that talks to a
// device, the choice (or the refusal) before such a command runs, and the `devices` command.

#include <initializer_list>
#include <string_view>

#include "shell/device/devices_command.h"
#include "shell/terminal/command_table.h"

namespace shell {

// --device SERIAL: the serial, the bus id or the place as `devices` prints it.
CommandOption DeviceOption();

// Gives each named command --device, and has it choose its device (or refuse, with several
// attached and none named) before it runs and before it loads the device library.
void AddDeviceChoice(Program& program, std::initializer_list<std::string_view> commands);

// `devices [--json]`, with --details when `details` is given.
Command DevicesEntry(const DetailsReader& details = {});

}  // namespace shell
