#pragma once

#include "shell/qt/program_config.h"

namespace quillmount {

// The certificate loader's values of the shared shell.
const shell::ProgramConfig& LoaderConfig();

}  // namespace quillmount
