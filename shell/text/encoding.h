#pragma once
// Conversions between the UTF-16 text of the user interface and the 8-bit text that the device,
// the WiFi module and the certificate library take. They never fail towards the caller: a failure
// gives an empty string. Input is taken up to its first NUL, as a C string would be.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr unsigned kCodePageUtf8 = 65001;

// UTF-8 form. A lone surrogate becomes U+FFFD.
std::string WideToMbyte(std::u16string_view text);

// The text in a Windows code page (1250, 1252, ...; 65001 is UTF-8). A character the code page
// lacks becomes '?'. An unknown code page gives the empty string and a debug trace.
std::string WideToMbyte(std::u16string_view text, unsigned codePage);

// The text in a code page, or nothing when a character has no byte of its own there or the text
// holds a NUL: for text that must reach the device unchanged, such as a URL.
std::optional<std::string> WideToMbyteExact(std::u16string_view text, unsigned codePage);

// Strict UTF-8 decoding: overlong forms, surrogates, values above U+10FFFF and cut sequences make
// the whole result empty, with a debug trace.
std::u16string MbyteToWide(std::string_view text);

// The strict UTF-8 sequence at the start of `text`: its length in bytes with its character in
// `c`, or 0 when the text is empty or does not start with a well-formed sequence.
std::size_t DecodeUtf8(std::string_view text, char32_t& c);

}  // namespace shell
