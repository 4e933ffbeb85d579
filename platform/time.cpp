/*
 * Puts the calling thread to sleep and reads a steady clock, cut to 32 bits, for measuring elapsed
 * milliseconds.
 */
#include "platform/time.h"

#include <chrono>
#include <thread>

namespace platform {

void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform
