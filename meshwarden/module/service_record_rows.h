#pragma once
// What the WiFi configurator puts into the service record: one row per Save, Test and firmware
// update, with the device's identity and the module's version. Shared by the dialog and
// meshwarden-cli.

#include <string>

#include "meshwarden/device/link_channel.h"
#include "record/service_row.h"

namespace meshwarden {

inline constexpr const char* kProgramDialog = "meshwarden";
inline constexpr const char* kProgramCli = "meshwarden-cli";

// A row with the program, the operation, its outcome and message, the device's identity, and the
// module's version tag as `versionBefore`.
record::ServiceRow WifiRow(const LinkChannel& link, const std::string& program,
                           const std::string& operation, bool ok, bool interrupted,
                           std::u16string_view message);

}  // namespace meshwarden
