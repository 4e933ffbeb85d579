/*
 * Builds device responses byte by byte and computes their checksum; `BuildResponse` appends
 * everything up to ENQ first, because `BccOf` sums bytes already in the vector.
 */
#include "response_builder.h"

#include <sstream>

namespace kobri_test {

std::string BccOf(const Bytes& frame, std::size_t enqIndex) {
    unsigned sum = 0;
    for (std::size_t i = 1; i <= enqIndex; ++i) {
        sum += frame[i];
    }
    sum &= 0xFFFF;
    std::string bcc;
    for (int shift = 12; shift >= 0; shift -= 4) {
        // Nibbles above 9 continue past '9' instead of using letters: 0xB gives ';' and 0xF gives
        // '?'.
        bcc.push_back(static_cast<char>('0' + ((sum >> shift) & 0xF)));
    }
    return bcc;
}

Bytes BuildResponse(uint8_t seq, uint8_t cmd, const std::string& data,
                    std::array<uint8_t, 6> status) {
    // LEN is one byte, so data beyond 212 characters wraps it.
    Bytes frame = {0x01, static_cast<uint8_t>(0x2B + data.size()), seq, cmd};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0x04);
    frame.insert(frame.end(), status.begin(), status.end());
    frame.push_back(0x05);
    const std::string bcc = BccOf(frame, frame.size() - 1);
    frame.insert(frame.end(), bcc.begin(), bcc.end());
    frame.push_back(0x03);
    return frame;
}

Bytes FromHex(const std::string& hex) {
    Bytes out;
    std::istringstream in(hex);
    unsigned value = 0;
    // Stops at the first token that is not hexadecimal.
    while (in >> std::hex >> value) {
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

}  // namespace kobri_test
