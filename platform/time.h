#pragma once

#include <cstdint>

namespace platform {

void Sleep(uint32_t ms);

// Milliseconds on a steady clock; wraps like a 32-bit tick count, so compare by difference.
uint32_t TickCount();

}  // namespace platform
