#pragma once
// What each byte of a single-byte Windows code page (1250, 1252, ...) stands for, as the system
// knows it: iconv on POSIX, MultiByteToWideChar on Windows. The conversions in encoding.cpp
// work from this table only, so the text itself (it may be a password) never passes through a
// library's working buffers.

#include <array>
#include <optional>

namespace shell {

// A byte the code page leaves undefined.
inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// The character of each byte, or nothing for a code page the system does not know.
std::optional<std::array<char32_t, 256>> CodePageTable(unsigned codePage);

}  // namespace shell
