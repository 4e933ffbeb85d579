/*
 * Builds request and response frames as byte vectors and offers helpers to cut and join them. Both
 * builders write the start byte, length, sequence number, command and data, then the trailer up to
 * 0x05. AppendBcc has to run exactly there, before the closing 0x03, because it sums what the
 * frame holds at that moment.
 */
#pragma once
// Test-side OBX frames, built by hand here rather than with any codec under test.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Sums all bytes after the start byte and appends the low 16 bits as four digits, highest first.
// Each digit is a nibble plus '0', so 10 to 15 become ':' to '?'. Request(0x21, 193) sums to 0x24
// + 0x21 + 0xC1 + 0x05 = 0x10B, giving "010;".
inline void AppendBcc(Bytes& frame) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        sum += frame[i];
    }
    for (int shift = 12; shift >= 0; shift -= 4) {
        frame.push_back(static_cast<uint8_t>(((sum >> shift) & 0xF) + '0'));
    }
}

inline Bytes Request(uint8_t seq, uint8_t cmd, std::string_view data = {}) {
    // The length byte is 0x20 plus the count from itself through 0x05: four bytes and the data. It
    // fits one byte up to 219 data bytes.
    Bytes f = {0x01, static_cast<uint8_t>(data.size() + 0x24), seq, cmd};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x05);
    AppendBcc(f);
    f.push_back(0x03);
    return f;
}

inline Bytes Response(uint8_t seq, uint8_t cmd, std::string_view data = {}, uint8_t status0 = 0) {
    // Here 0x2B is 0x20 plus eleven: length, sequence, command, 0x04, six status bytes and 0x05.
    Bytes f = {0x01, static_cast<uint8_t>(data.size() + 0x2B), seq, cmd};
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), {0x04, status0, 0, 0, 0, 0, 0, 0x05});
    AppendBcc(f);
    f.push_back(0x03);
    return f;
}

// The last chunk may be shorter; size must not be 0, or the loop would not advance.
inline std::vector<Bytes> Chunks(const Bytes& bytes, std::size_t size) {
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < bytes.size(); i += size) {
        out.emplace_back(
            bytes.begin() + static_cast<std::ptrdiff_t>(i),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(i + size, bytes.size())));
    }
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline const Bytes kNak = {0x15};
inline const Bytes kSyn = {0x16};

}  // namespace devsim_test
