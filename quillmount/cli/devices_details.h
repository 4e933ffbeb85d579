#pragma once
// `quillmount-cli devices --details`: the OIB and URL each free device holds. The device library
// takes one device for the life of a process, so each device is read by this program run again
// for it alone ("--device SERIAL status --json"), its answer parsed.

#include <optional>

#include "shell/device/devices_command.h"

namespace quillmount_cli {

std::optional<shell::DeviceDetails> ReadDeviceDetails(const usbhost::ListedDevice& device);

}  // namespace quillmount_cli
