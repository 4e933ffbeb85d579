#include "shell/interrupt.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

namespace shell {
namespace {

// Lock-free, so the handler may write it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the watchdog: a second signal no longer waits for the first one's way out.
std::atomic<bool> g_endOnSecond{false};

extern "C" void OnInterrupt(int signo) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signo) && g_endOnSecond.load()) {
        std::_Exit(128 + none);
    }
}

constexpr unsigned kWatchPollMs = 20;

}  // namespace

void InstallInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef _WIN32
        std::signal(SIGINT, OnInterrupt);
        std::signal(SIGTERM, OnInterrupt);
#else
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a blocked read returns with EINTR
        for (int signo : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signo, &action, nullptr);
#endif
    });
}

bool Interrupted() {
    return g_signal.load() != 0;
}

int InterruptExitCode() {
    const int signo = g_signal.load();
    return signo == 0 ? 0 : 128 + signo;
}

void ResetInterrupt() {
    // The handlers stay installed, so the next signal is recorded again.
    g_signal.store(0);
}

void StartInterruptWatchdog(unsigned boundMs, std::function<void()> onSignal,
                            std::function<std::string()> leftBehind) {
    g_endOnSecond.store(true);
    // Detached: it must never hold up the program's normal end.
    std::thread([boundMs, onSignal = std::move(onSignal), leftBehind = std::move(leftBehind)] {
        while (!Interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPollMs));
        }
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
