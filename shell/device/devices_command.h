#pragma once
// The `devices` command of both command lines, and the step every device command takes before
// it loads the device library: list, choose, refuse to guess.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "usbhost/device_list.h"

namespace shell {

// What a program reads from a free device for `devices --details`.
struct DeviceDetails {
    std::string oib;
    std::string url;
};
// Nothing when the device could not be read.
using DetailsReader = std::function<std::optional<DeviceDetails>(const usbhost::ListedDevice&)>;

// One line per device (serial, place, and whether another program holds it), or with `json`
// one document {"devices":[{"serial","place","held"[,"oib","url"]}]}. `details` may be empty.
// Returns the exit status: 0, or 1 when the selection is malformed.
int RunDevicesCommand(bool json, const DetailsReader& details, std::FILE* out);

// Before a command that talks to a device loads the device library: narrows the link driver to
// the device `named` (--device; empty when not given) or to the only one attached. With more
// than one attached and none named it prints the refusal on `err` and returns 2; nothing has
// been sent to any device then. 0 when the command goes on.
int ChooseDeviceOrRefuse(std::string_view named, std::string_view program, std::FILE* err);

}  // namespace shell
