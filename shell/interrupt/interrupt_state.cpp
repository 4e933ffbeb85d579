/*
 * Keeps the process-wide signal state in atomics that handlers, the watchdog and the running
 * operation share. Handlers write it through NoteSignal, the operation sets the hold, and either
 * change wakes the watchdog to look again.
 */
#include <atomic>

#include "shell/interrupt/interrupt.h"
#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

// Lock-free, so the handlers may read and write them.
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
std::atomic<InterruptHold> g_hold{InterruptHold::None};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<InterruptHold>::is_always_lock_free);

}  // namespace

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
    g_hold.store(InterruptHold::None);
}

void SetInterruptHold(InterruptHold hold) {
    // Setting the same hold twice causes no wake; a real change may end or start a wait the
    // watchdog is in.
    if (g_hold.exchange(hold) != hold) {
        interrupt_internal::WakeWatchdog();
    }
}

InterruptHold CurrentInterruptHold() {
    return g_hold.load();
}

namespace interrupt_internal {

void NoteSignal(int posixSignal) {
    int first = 0;
    // Succeeds only from 0, so SIGINT followed by SIGTERM keeps 2 (exit code 130) while the count
    // reaches 2.
    g_signal.compare_exchange_strong(first, posixSignal);
    g_count.fetch_add(1);
    WakeWatchdog();
}

}  // namespace interrupt_internal

}  // namespace shell
