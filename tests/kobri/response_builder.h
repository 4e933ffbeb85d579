#pragma once
// The device's side of the frame format, written independently of the driver's encoder so that
// the tests cross-check the checksum and length rules.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kobri_test {

using Bytes = std::vector<uint8_t>;

// SOH LEN SEQ CMD data EOT status[6] ENQ BCC[4] ETX, LEN = 0x2B + data length.
Bytes BuildResponse(uint8_t seq, uint8_t cmd, const std::string& data,
                    std::array<uint8_t, 6> status = {});

// The four BCC characters of the bytes [1, enq] of `frame`.
std::string BccOf(const Bytes& frame, std::size_t enqIndex);

Bytes FromHex(const std::string& hex);

}  // namespace kobri_test
