#pragma once
// The device's side of OBX framing: checking request frames byte for byte, cutting the OUT byte
// stream into frames, and building response frames. Written apart from the link driver's codec
// so that each cross-checks the other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devsim::obx {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kSyn = 0x16;

// LEN is one byte: 0x24 + n for a request, 0x2B + n for a response.
inline constexpr uint8_t kRequestLenBase = 0x24;
inline constexpr uint8_t kResponseLenBase = 0x2B;
inline constexpr std::size_t kMinRequestFrame = 10;
inline constexpr std::size_t kMaxRequestData = 0xFF - kRequestLenBase;    // 219
inline constexpr std::size_t kMaxRequestFrame = kMaxRequestData + 10;     // 229
inline constexpr std::size_t kMaxResponseData = 0xFF - kResponseLenBase;  // 212
inline constexpr std::size_t kStatusBytes = 6;

struct Request {
    uint8_t seq = 0;
    uint8_t cmd = 0;
    std::string data;
};

enum class FrameError { kNone, kSoh, kLength, kEnq, kBcc, kEtx };
const char* FrameErrorName(FrameError error);

// Checks one complete candidate frame; fills `out` when it is good.
FrameError CheckRequest(const uint8_t* frame, std::size_t size, Request* out);

// The four checksum characters of a 16-bit sum: one per nibble, most significant first, + 0x30.
void PutBcc(uint16_t sum, uint8_t out[4]);
uint16_t SumBytes(const uint8_t* begin, const uint8_t* end);

// A response frame; data beyond kMaxResponseData is cut.
Bytes EncodeResponse(uint8_t seq, uint8_t cmd, std::string_view data,
                     const uint8_t status[kStatusBytes]);

// Cuts the OUT byte stream into candidate frames. A frame begins with SOH and ends where LEN
// says; a transfer that ends in ETX, with ENQ in place before the checksum, ends a frame whose
// LEN lies. Bytes outside a frame are dropped. After a bad frame the rest of the write is dropped
// (up to the end of a transfer that ends in ETX), so that one bad frame costs one NAK.
class RequestReader {
  public:
    struct Candidate {
        Bytes bytes;
        FrameError error = FrameError::kNone;
        Request request;
    };

    // Feeds one byte; `lastOfTransfer` marks the final byte of a USB transfer. Returns true and
    // fills `out` when the byte completed a candidate frame.
    bool Push(uint8_t byte, bool lastOfTransfer, Candidate* out);
    void Reset();

  private:
    bool Complete(bool lastOfTransfer, Candidate* out);
    bool EnqInPlace() const;

    Bytes buffer_;
    bool skipping_ = false;
};

}  // namespace devsim::obx
