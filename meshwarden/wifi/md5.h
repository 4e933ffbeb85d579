#pragma once
// MD5 from the system's crypto library (OpenSSL on POSIX, BCrypt on Windows), for the WEP key the
// module derives from a passphrase.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace meshwarden {

std::optional<std::array<uint8_t, 16>> Md5(std::string_view bytes);

}  // namespace meshwarden
