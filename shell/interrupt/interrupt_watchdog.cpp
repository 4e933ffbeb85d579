#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/interrupt/interrupt.h"
#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

constexpr unsigned kWatchPollMs = 20;

std::mutex g_holdMutex;
std::function<bool()> g_hold;

bool Held() {
    std::lock_guard lock(g_holdMutex);
    return g_hold && g_hold();
}

}  // namespace

void SetInterruptHold(std::function<bool()> held) {
    std::lock_guard lock(g_holdMutex);
    g_hold = std::move(held);
}

void StartInterruptWatchdog(unsigned boundMs, std::function<void()> onSignal,
                            std::function<std::string()> leftBehind) {
    // Detached: it must never hold up the program's normal end.
    std::thread([boundMs, onSignal = std::move(onSignal), leftBehind = std::move(leftBehind)] {
        while (!Interrupted() || (InterruptCount() < 2 && Held())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPollMs));
        }
        interrupt_internal::EndOnFurtherSignal();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        if (onSignal) {
            onSignal();
        }
        std::this_thread::sleep_until(deadline);
        const std::string text = leftBehind ? leftBehind() : std::string();
        if (!text.empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        }
        std::_Exit(InterruptExitCode());
    }).detach();
}

}  // namespace shell
