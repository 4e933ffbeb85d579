#pragma once

#include "shell/qt/program_config.h"

namespace meshwarden {

// The WiFi configurator's values of the shared shell.
const shell::ProgramConfig& ConfiguratorConfig();

}  // namespace meshwarden
