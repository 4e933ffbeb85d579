#pragma once
// An IPv4 address as inet_addr reads it, without the C library's differences between systems.

#include <cstdint>
#include <string_view>

namespace meshwarden {

inline constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;

// An IPv4 address in any form inet_addr reads ("a", "a.b", "a.b.c", "a.b.c.d"; each part
// decimal, octal with a leading 0, or hexadecimal with 0x), in network order; kInaddrNone when it
// is not one. Unlike some inet_addr implementations, nothing may follow the address.
uint32_t InetAddr(std::string_view text);

}  // namespace meshwarden
