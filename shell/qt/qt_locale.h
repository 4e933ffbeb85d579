#pragma once

#include <cstdint>

namespace shell {

// Stores the language in g_wLanguage and makes it the process's UI language (Qt's default
// locale, which formats numbers and dates and picks Qt's own translations). Always accepted.
bool SetUILanguage(uint16_t language);

}  // namespace shell
