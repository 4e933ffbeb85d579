#pragma once
// OBX frame layout: requests from the computer, responses from the device. Pure functions, no I/O.

#include <cstddef>
#include <cstdint>

#include "kobri/obx_response.h"

namespace kobri {

inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ENQ = 0x05;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t SYN = 0x16;

inline constexpr std::size_t kFrameBufferSize = 256;
// LEN is one byte holding 0x24 + n for a request, 0x2B + n for a response.
inline constexpr std::size_t kMaxRequestData = 0xFF - 0x24;   // 219
inline constexpr std::size_t kMaxResponseData = 0xFF - 0x2B;  // 212
inline constexpr std::size_t kRequestOverhead = 10;
inline constexpr std::size_t kResponseOverhead = 17;
inline constexpr uint8_t kInitialSequence = 0x20;

// The next sequence byte: 0x21 .. 0x7F, 0x80, then back to 0x20.
uint8_t NextSequence(uint8_t seq);

// Appends the four BCC characters of `sum` (one per nibble, most significant first, + 0x30).
void FormatBcc(uint16_t sum, uint8_t out[4]);

// Advances `seq` and writes the request frame for the low byte of `command` and the NUL-terminated
// `argument` (null means empty) into `tx`. Returns the frame length (n + 10), or -1 without
// touching `seq` or `tx` when the argument is longer than LEN can describe.
int32_t EncodeRequest(uint8_t& seq, uint16_t command, const char* argument,
                      uint8_t (&tx)[kFrameBufferSize]);

struct DecodeResult {
    bool checksumGood = false;
    // A frame in the buffer carried `lastSeq`, so its data went into the record.
    bool seqMatched = false;
};

// Decodes `length` received bytes (at most 256, normally SOH .. ETX, possibly several frames).
// Data and status are copied into `record` only from a frame whose SEQ equals `lastSeq`; a good
// frame with that SEQ wins over any other. Checksum good means: such a frame is good, or no frame
// in the buffer is bad. Nothing is read past `length`; a frame whose LEN or status reaches beyond
// the received bytes decodes as bad.
DecodeResult DecodeResponse(const uint8_t* buffer, std::size_t length, uint8_t lastSeq,
                            OBXResponse& record);

}  // namespace kobri
