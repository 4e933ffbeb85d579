// Exchanges through the real request engine and receive thread against a transport that answers
// at once. Prints wall time per exchange against the protocol floor (the 50 ms pause after each
// write), CPU per exchange, CPU of the idle receive thread, and heap allocations per exchange.
//
// Usage: link_bench [exchanges] [idle-seconds]

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "kobri/link_engine.h"

namespace {

// Measures by differences: the clocks and this counter are read before and after a run of
// exchanges that follows a short warm-up, and the CPU clock again around an idle sleep. main gives
// the engine an InstantDevice, whose Write builds the whole reply in a shared buffer and wakes the
// Read waiting for it. The replaced operator new counts here, and the counter is atomic because
// the engine's thread may allocate alongside main.
std::atomic<long> g_allocations{0};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Answers every request with a fixed 20-byte text; allocation-free so that it does not hide the
// engine's own allocations. An empty read blocks like a USB read does.
class InstantDevice final : public kobri::iCOMDriver {
public:
    bool Open(int32_t, int32_t) override { return true; }
    void Close() override {}
    int32_t Write(const uint8_t* frame, int32_t length) override {
        // A request under 10 bytes is refused with 0 and produces no reply, so a waiting Read
        // stays blocked.
        if (length < 10) {
            return 0;
        }
        static const char kText[] = "P0123456789ABCDEFGHI";
        const std::size_t n = sizeof(kText) - 1;
        std::lock_guard lock(m_mutex);
        uint8_t* r = m_reply;
        r[0] = kobri::SOH;
        // With the 20-byte text this is 0x2B + 20 = 63; EOT then lands at r[24], six zero bytes
        // follow, and ENQ is at r[31].
        r[1] = static_cast<uint8_t>(0x2B + n);
        r[2] = frame[2];
        r[3] = frame[3];
        std::memcpy(r + 4, kText, n);
        r[4 + n] = kobri::EOT;
        std::memset(r + 5 + n, 0, 6);
        r[11 + n] = kobri::ENQ;
        // The sum covers r[1] through ENQ and leaves out SOH. Its text form starts at r[32], ETX
        // sits at r[36], and the frame is 37 bytes long.
        uint16_t sum = 0;
        for (std::size_t i = 1; i <= 11 + n; ++i) {
            sum = static_cast<uint16_t>(sum + r[i]);
        }
        kobri::FormatBcc(sum, r + 12 + n);
        r[16 + n] = kobri::ETX;
        m_replyLength = static_cast<int32_t>(17 + n);
        m_cv.notify_all();
        return length;
    }
    int32_t Read(uint8_t* buffer, int32_t capacity) override {
        std::unique_lock lock(m_mutex);
        // The predicate absorbs spurious wake-ups and lets a reply written before this call be
        // taken at once. Without a reply the read returns 0 after 9 s.
        if (!m_cv.wait_for(lock, std::chrono::seconds(9), [&] { return m_replyLength > 0; })) {
            return 0;
        }
        const int32_t k = std::min(capacity, m_replyLength);
        std::memcpy(buffer, m_reply, static_cast<std::size_t>(k));
        // Empties the slot even when capacity was smaller than the reply: the remaining bytes are
        // dropped, not kept for the next read.
        m_replyLength = 0;
        return k;
    }
    uint32_t GetLastStatus() override { return 0; }
    void Reset() override {}
    bool IsConnected() override { return true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint8_t m_reply[kobri::kFrameBufferSize] = {};
    // Zero means that no reply waits. m_mutex guards both this and m_reply.
    int32_t m_replyLength = 0;
};

}  // namespace

void* operator new(std::size_t size) {
    ++g_allocations;
    // malloc(0) may return null, so a zero size asks for one byte and null can only mean failure.
    // Memory from here must go back through free, as the operators below do.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 40;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (exchanges <= 0 || idleSeconds < 0) {
        std::fprintf(stderr, "usage: %s [exchanges>0] [idle-seconds>=0]\n", argv[0]);
        return 2;
    }

    InstantDevice device;
    kobri::LinkEngine engine;
    engine.LinkStart(&device);
    OBXResponse response;
    for (int i = 0; i < 3; ++i) {  // warm-up
        engine.Transact(193, "", response);
    }

    // The baselines are taken after the warm-up, which keeps first-use costs out of the averages.
    const long allocationsBefore = g_allocations.load();
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    int failures = 0;
    for (int i = 0; i < exchanges; ++i) {
        failures += engine.Transact(193, "", response) != 0 ? 1 : 0;
    }
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore)
            .count() /
        exchanges;
    // Seconds become microseconds before the division: 0.002 s over 40 exchanges gives 50 us each.
    const double cpuUs = (ProcessCpuSeconds() - cpuBefore) * 1e6 / exchanges;
    const double allocations =
        static_cast<double>(g_allocations.load() - allocationsBefore) / exchanges;

    std::printf("exchanges: %d (failed %d), answer \"%s\"\n", exchanges, failures, response.data);
    std::printf("wall per exchange: %.2f ms = %.4f x the 50 ms protocol floor\n", wallMs,
                wallMs / static_cast<double>(kobri::kAfterWriteSleepMs));
    std::printf("CPU per exchange (both threads): %.1f us\n", cpuUs);
    std::printf("heap allocations per exchange: %.2f\n", allocations);

    if (idleSeconds > 0) {
        // The main thread sleeps through this interval, so its own share of the process time is
        // negligible.
        const double idleBefore = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        std::printf("CPU of the idle receive thread over %d s: %.3f ms\n", idleSeconds,
                    (ProcessCpuSeconds() - idleBefore) * 1e3);
    }
    engine.LinkStop();
    return failures == 0 ? 0 : 1;
}
