#pragma once

#include <cstdint>

// One decoded OBX response: a NUL-terminated data text, then the six status bytes as received.
// The layout is shared with the programs, so it must stay 262 bytes without padding.
struct OBXResponse {
    char data[256];
    uint8_t status[6];
};
static_assert(sizeof(OBXResponse) == 262, "OBXResponse is a 262-byte record");

// Status byte 0, bit 5: the device ran the command and reports that it failed.
inline constexpr uint8_t kObxStatusCommandFailed = 0x20;
