#pragma once
// Text from the WiFi module whose bytes must survive the user interface's UTF-16: an access
// point's name is whatever bytes it sends, an old one's in CP1250. Each byte that is not part of
// a well-formed UTF-8 sequence is kept as U+DC80..U+DCFF (0xDC00 + the byte), a lone surrogate
// that no decoded text holds, so the window can show it as U+FFFD and the command line as \xNN.

#include <string>
#include <string_view>

namespace shell {

std::u16string BytesToWide(std::string_view bytes);
// The bytes back: each kept byte as itself, everything else in UTF-8.
std::string WideToBytes(std::u16string_view text);
// For a window: each kept byte as U+FFFD.
std::u16string KeptBytesAsReplacement(std::u16string_view text);
// Whether the text holds a kept byte or U+FFFD: it cannot reach the module as it was shown.
bool HoldsUndecodable(std::u16string_view text);
// The same of bytes: a byte outside a well-formed UTF-8 sequence, or U+FFFD.
bool HoldsUndecodable(std::string_view bytes);

}  // namespace shell
