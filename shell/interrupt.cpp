#include "shell/interrupt.h"

#include <atomic>
#include <csignal>
#include <mutex>

#ifndef _WIN32
#include <signal.h>
#endif

namespace shell {
namespace {

// Lock-free, so the handler may write it.
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signo) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signo);
    g_count.fetch_add(1);
}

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

int InterruptCount() {
    return g_count.load();
}

void ResetInterrupt() {
    g_signal.store(0);
    g_count.store(0);
}

}  // namespace shell
