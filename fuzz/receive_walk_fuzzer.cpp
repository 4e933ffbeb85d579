// libFuzzer target: the receive thread's walk through what the device sends, driven through the
// request engine as the driver runs it. A transport plays the device: the input is cut into the
// chunks successive reads return (NAK, SYN, stale and current frames, garbage, split frames);
// once they are used up, the device answers the next frame written properly, so each input ends
// in a few re-sends rather than thirty. Whatever arrives, the exchange must end with one of its
// results, never read or write outside its buffers, and a success must carry a terminated text.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "devsim/device/obx_codec.h"
#include "fuzz/fuzz_check.h"
#include "kobri/com_driver.h"
#include "kobri/link_engine.h"
#include "platform/time.h"

// The engine's waits are protocol time (50 ms after each write, 30 re-sends): run them 100 times
// faster here, or one input would take seconds. Not faster: the engine's stop polls its thread
// for 300 x 10 ms, and a loaded machine must still see a thread end within that bound.
namespace platform {
void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(10 * ms));
}
uint32_t TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
}  // namespace platform

namespace {

class FuzzedDevice final : public kobri::iCOMDriver {
  public:
    // Each chunk is led by its length byte (0 .. 63; 0 is a read that found nothing).
    FuzzedDevice(const uint8_t* data, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            const std::size_t n = std::min<std::size_t>(data[i] & 0x3F, size - i - 1);
            m_chunks.emplace_back(data + i + 1, data + i + 1 + n);
            i += 1 + n;
        }
    }

    bool Open(int32_t, int32_t) override { return true; }
    void Close() override {}
    int32_t Write(const uint8_t* buffer, int32_t length) override {
        FUZZ_REQUIRE(length > 0 && length <= int32_t(kobri::kFrameBufferSize));
        // Reading every byte lets AddressSanitizer check the frame lies in its buffer.
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < length; ++i) {
            sum = static_cast<uint8_t>(sum + buffer[i]);
        }
        std::lock_guard lock(m_mutex);
        if (m_next == m_chunks.size() && length >= 4) {
            static constexpr uint8_t kStatus[devsim::obx::kStatusBytes] = {0x80, 0x80, 0x80,
                                                                           0x80, 0x80, 0x80};
            const devsim::obx::Bytes answer =
                devsim::obx::EncodeResponse(buffer[2], buffer[3], "P-answer", kStatus);
            m_chunks.emplace_back(answer.begin(), answer.end());
        }
        return length;
    }
    int32_t Read(uint8_t* buffer, int32_t capacity) override {
        FUZZ_REQUIRE(capacity > 0 && capacity <= int32_t(kobri::kFrameBufferSize));
        std::lock_guard lock(m_mutex);
        if (m_next == m_chunks.size()) {
            return 0;
        }
        std::vector<uint8_t>& chunk = m_chunks[m_next];
        const std::size_t n = std::min<std::size_t>(chunk.size(), std::size_t(capacity));
        if (n > 0) {
            std::memcpy(buffer, chunk.data(), n);
        }
        chunk.erase(chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
        if (chunk.empty()) {
            ++m_next;
        }
        return int32_t(n);
    }
    uint32_t GetLastStatus() override { return 0; }
    void Reset() override {}
    bool IsConnected() override { return true; }

  private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_chunks;
    std::size_t m_next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Longer inputs add nothing the 256-byte buffer has not seen, and cost re-sends.
    if (size > 4096) {
        return 0;
    }
    FuzzedDevice device(data, size);
    OBXResponse response;
    std::memset(&response, 0xA5, sizeof(response));
    int32_t result = 0;
    {
        kobri::LinkEngine engine;
        FUZZ_REQUIRE(engine.LinkStart(&device));
        result = engine.Transact(192, "", response);
        engine.LinkStop();
    }
    FUZZ_REQUIRE(result == kobri::kTransactOk || result == kobri::kTransactFailed ||
                 result == kobri::kTransactGaveUp || result == 1);
    if (result == kobri::kTransactOk) {
        FUZZ_REQUIRE(std::memchr(response.data, 0, sizeof(response.data)) != nullptr);
    }
    return 0;
}
