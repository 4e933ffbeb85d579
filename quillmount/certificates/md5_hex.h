#pragma once

#include <string>
#include <string_view>

namespace quillmount {

// MD5 (RFC 1321) of exactly these bytes as 32 upper-case hexadecimal digits: the fingerprint the
// device's check records carry. Empty only if the digest is unavailable.
std::string Md5Hex(std::string_view bytes);

}  // namespace quillmount
