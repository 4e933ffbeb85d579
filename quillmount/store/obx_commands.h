#pragma once
// OBX commands of the certificate loader.

#include <cstdint>

namespace quillmount {

inline constexpr uint8_t CMD_READ_URL = 192;
inline constexpr uint8_t CMD_LOAD_ROOT_CERT = 230;
inline constexpr uint8_t CMD_CHECK_ROOT_CERT = 231;
inline constexpr uint8_t CMD_LOAD_CLIENT_CERT = 232;
inline constexpr uint8_t CMD_CHECK_CLIENT_CERT = 233;
inline constexpr uint8_t CMD_LOAD_CLIENT_KEY = 234;
inline constexpr uint8_t CMD_CHECK_CLIENT_KEY = 235;
inline constexpr uint8_t CMD_OPEN_LOAD = 236;
inline constexpr uint8_t CMD_CLOSE_LOAD = 237;
inline constexpr uint8_t CMD_LOAD_URL = 238;

// Bit of status byte 0 that says the device refused the command.
inline constexpr uint8_t kStatusCommandFailed = 0x20;

inline constexpr std::size_t kArgumentBytes = 256;  // request argument buffer, NUL included
inline constexpr std::size_t kResponseBytes = 256;
inline constexpr std::size_t kStatusAreaBytes = 8;
inline constexpr std::size_t kUrlArgumentBytes = 128;  // "0," + URL + NUL
inline constexpr std::size_t kMaxUrlBytes = kUrlArgumentBytes - 3;
inline constexpr std::size_t kMaxLinePiece = 128;

// Control ids of the dialog that the logic reads and writes.
inline constexpr int kIdPassword = 1006;
inline constexpr int kIdModeButton = 1007;
inline constexpr int kIdUrl = 1008;
inline constexpr int kIdOib = 1009;

}  // namespace quillmount
