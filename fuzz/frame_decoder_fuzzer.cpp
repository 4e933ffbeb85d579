// libFuzzer target: the OBX response decoder. Raw received bytes must never make it read past
// what was received or write outside the record, and it may change the record only for a frame
// of the awaited SEQ; a frame the emulator's independent encoder builds must decode to exactly
// what was put in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "devsim/device/obx_codec.h"
#include "fuzz/fuzz_check.h"
#include "kobri/obx_frame.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

// The sequence bytes the driver uses: 0x20 .. 0x80.
uint8_t AwaitedSeq(uint8_t byte) {
    return static_cast<uint8_t>(kobri::kInitialSequence + byte % 0x61);
}

void RawBytes(const uint8_t* data, std::size_t size) {
    const uint8_t lastSeq = AwaitedSeq(data[0]);
    // An exact-size copy, so reading one byte too far trips AddressSanitizer.
    std::vector<uint8_t> received(data + 1, data + size);
    OBXResponse record;
    std::memset(&record, kUntouched, sizeof(record));
    const kobri::DecodeResult result =
        kobri::DecodeResponse(received.data(), received.size(), lastSeq, record);
    if (result.seqMatched) {
        FUZZ_REQUIRE(std::memchr(record.data, 0, sizeof(record.data)) != nullptr);
    } else {
        for (const char c : record.data) {
            FUZZ_REQUIRE(static_cast<uint8_t>(c) == kUntouched);
        }
    }
}

void EncodedFrame(const uint8_t* data, std::size_t size) {
    if (size < 8) {
        return;
    }
    const uint8_t seq = AwaitedSeq(data[0]);
    const uint8_t cmd = data[1];
    const uint8_t* status = data + 2;
    std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
    text = text.substr(0, devsim::obx::kMaxResponseData);
    const devsim::obx::Bytes frame = devsim::obx::EncodeResponse(seq, cmd, text, status);
    if (frame.size() > kobri::kFrameBufferSize) {
        return;
    }
    const std::vector<uint8_t> received(frame.begin(), frame.end());
    OBXResponse record;
    std::memset(&record, kUntouched, sizeof(record));
    const kobri::DecodeResult result =
        kobri::DecodeResponse(received.data(), received.size(), seq, record);
    // A byte 0x05 before the real ENQ (in CMD, data or status) ends the checksummed range
    // early, which by the frame rules makes the frame bad; nothing more is promised for it.
    const auto enq = frame.end() - 6;
    if (std::find(frame.begin() + 1, enq, kobri::ENQ) != enq) {
        return;
    }
    FUZZ_REQUIRE(result.checksumGood);
    FUZZ_REQUIRE(result.seqMatched);
    FUZZ_REQUIRE(std::memcmp(record.status, status, sizeof(record.status)) == 0);
    // The data is a C text: it ends at its first NUL.
    const std::string_view expected = text.substr(0, text.find('\0'));
    FUZZ_REQUIRE(std::string_view(record.data) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses: raw received bytes, or a frame built by the device's encoder.
    if (data[0] & 0x80) {
        EncodedFrame(data + 1, size - 1);
    } else {
        RawBytes(data, size);
    }
    return 0;
}
