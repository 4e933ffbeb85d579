#include "kobri/obx_frame.h"

#include <algorithm>
#include <cstring>

namespace kobri {

namespace {

inline constexpr uint8_t kRequestLenBase = 0x24;
inline constexpr uint8_t kResponseLenBase = 0x2B;
inline constexpr std::size_t kStatusBytes = 6;
// The data area keeps its last byte as the terminating NUL.
inline constexpr std::size_t kMaxCopiedData = sizeof(OBXResponse::data) - 1;

// The device sums from the byte after the leading SOH through the first ENQ, whatever the walk
// saw; the four BCC characters follow that ENQ.
bool ChecksumGood(const uint8_t* buffer, std::size_t length) {
    uint16_t sum = 0;
    for (std::size_t i = 1; i < length; ++i) {
        sum = static_cast<uint16_t>(sum + buffer[i]);
        if (buffer[i] == ENQ) {
            if (i + 4 >= length) {
                return false;
            }
            uint8_t expected[4];
            FormatBcc(sum, expected);
            return std::memcmp(expected, buffer + i + 1, 4) == 0;
        }
    }
    return false;
}

}  // namespace

uint8_t NextSequence(uint8_t seq) {
    return seq > 0x7F ? kInitialSequence : static_cast<uint8_t>(seq + 1);
}

void FormatBcc(uint16_t sum, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(((sum >> (12 - 4 * i)) & 0x0F) + 0x30);
    }
}

int32_t EncodeRequest(uint8_t& seq, uint16_t command, const char* argument,
                      uint8_t (&tx)[kFrameBufferSize]) {
    const std::size_t n = argument != nullptr ? strnlen(argument, kMaxRequestData + 1) : 0;
    if (n > kMaxRequestData) {
        return -1;
    }
    seq = NextSequence(seq);
    tx[0] = SOH;
    tx[1] = static_cast<uint8_t>(kRequestLenBase + n);
    tx[2] = seq;
    tx[3] = static_cast<uint8_t>(command & 0xFF);
    if (n > 0) {
        std::memcpy(tx + 4, argument, n);
    }
    tx[4 + n] = ENQ;
    uint16_t sum = 0;
    for (std::size_t i = 1; i <= 4 + n; ++i) {
        sum = static_cast<uint16_t>(sum + tx[i]);
    }
    FormatBcc(sum, tx + 5 + n);
    tx[9 + n] = ETX;
    return static_cast<int32_t>(n + kRequestOverhead);
}

namespace {

struct FrameWalk {
    DecodeResult result;
    bool overrun = false;
    std::size_t next = 0;  // just behind the ETX that ended the walk
};

// One frame's walk from `start` to its ETX: the device's decoding rules for a buffer that
// begins at `start`.
FrameWalk WalkFrame(const uint8_t* buffer, std::size_t length, std::size_t start, uint8_t lastSeq,
                    OBXResponse& record) {
    FrameWalk walk;
    uint8_t frameSeq = 0;
    std::size_t i = start;
    while (i < length) {
        const uint8_t byte = buffer[i];
        if (byte == ETX) {
            walk.next = i + 1;
            return walk;
        }
        if (byte == SOH) {
            if (i + 2 >= length) {
                walk.overrun = true;
                break;
            }
            // The data length wraps like the device's one-byte arithmetic does.
            const std::size_t dataLength = static_cast<uint8_t>(buffer[i + 1] - kResponseLenBase);
            const std::size_t dataStart = i + 4;
            if (dataStart + dataLength > length) {
                walk.overrun = true;
                break;
            }
            frameSeq = buffer[i + 2];
            if (frameSeq == lastSeq) {
                std::memset(record.data, 0, sizeof(record.data));
                std::memcpy(record.data, buffer + dataStart, std::min(dataLength, kMaxCopiedData));
                walk.result.seqMatched = true;
            }
            i = dataStart + dataLength;
        } else if (byte == EOT) {
            if (i + kStatusBytes >= length) {
                walk.overrun = true;
                break;
            }
            if (frameSeq == lastSeq) {
                std::memcpy(record.status, buffer + i + 1, kStatusBytes);
            }
            i += 1 + kStatusBytes;
        } else if (byte == ENQ) {
            walk.result.checksumGood = ChecksumGood(buffer + start, length - start);
            ++i;
        } else {
            ++i;
        }
    }
    if (walk.overrun) {
        walk.result.checksumGood = false;
    }
    walk.next = length;
    return walk;
}

}  // namespace

DecodeResult DecodeResponse(const uint8_t* buffer, std::size_t length, uint8_t lastSeq,
                            OBXResponse& record) {
    length = std::min(length, kFrameBufferSize);
    // A late answer and the current one can arrive in the same read: each frame is decoded on
    // its own, and the good one with the current SEQ decides.
    bool anyBad = false;
    bool anyMatched = false;
    bool goodMatched = false;
    std::size_t start = 0;
    while (start < length) {
        if (start > 0 && buffer[start] != SOH) {
            ++start;  // bytes between frames
            continue;
        }
        OBXResponse scratch = record;
        const FrameWalk walk = WalkFrame(buffer, length, start, lastSeq, scratch);
        const bool good = walk.result.checksumGood;
        if (walk.result.seqMatched && (good || !goodMatched)) {
            record = scratch;
            anyMatched = true;
            goodMatched = goodMatched || good;
        }
        anyBad = anyBad || !good;
        if (walk.overrun) {
            break;
        }
        start = walk.next;
    }
    DecodeResult result;
    result.seqMatched = anyMatched;
    result.checksumGood = goodMatched || !anyBad;
    return result;
}

}  // namespace kobri
