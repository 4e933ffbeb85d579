#pragma once

#include <string_view>

namespace platform {

// Developer trace: one line to standard error when TALVORIN_DEBUG is set, nothing otherwise.
// Never pass secrets.
void DebugOutput(std::string_view text);
bool DebugEnabled();

}  // namespace platform
