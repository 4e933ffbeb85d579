// Ctrl+C and its kin on Windows. Two things differ from POSIX. The C runtime puts a signal back
// to its default after one delivery, so the handler installs itself again at once (else a second
// Ctrl+C would kill the program mid-exchange). And a signal never cuts a blocked read short
// (there is no EINTR), so the handler cancels the read the program's main thread is blocked in:
// the read then fails, as it would with EINTR, and the operation sees Interrupted().
//
// Exit codes are the POSIX ones (130, 143, 129) whatever the C runtime numbers its signals, so
// scripts read the same code on both systems.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "shell/interrupt.h"
#include "shell/interrupt_internal.h"

namespace shell {
namespace {

constexpr int kPosixSigHup = 1;
constexpr int kPosixSigInt = 2;
constexpr int kPosixSigTerm = 15;

// Lock-free, so the handlers may write them.
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
std::atomic<bool> g_endOnFurther{false};
static_assert(std::atomic<int>::is_always_lock_free);
// The thread that installed the handlers: the one that reads the terminal.
std::atomic<HANDLE> g_mainThread{nullptr};

void Record(int posixSignal) {
    int first = 0;
    const bool isFirst = g_signal.compare_exchange_strong(first, posixSignal);
    g_count.fetch_add(1);
    if (!isFirst && g_endOnFurther.load()) {
        std::_Exit(128 + first);
    }
    const HANDLE thread = g_mainThread.load();
    if (thread != nullptr) {
        CancelSynchronousIo(thread);
    }
    // A read of the console or a pipe issued elsewhere in the process.
    CancelIoEx(GetStdHandle(STD_INPUT_HANDLE), nullptr);
}

extern "C" void OnSignal(int signo) {
    std::signal(signo, OnSignal);
    Record(signo == SIGTERM ? kPosixSigTerm : kPosixSigInt);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            Record(kPosixSigInt);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process once this returns; the main thread gets a moment to
            // close the pass-through first.
            Record(kPosixSigHup);
            ::Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        HANDLE thread = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                            THREAD_TERMINATE, FALSE, 0)) {
            g_mainThread.store(thread);
        }
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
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
    g_endOnFurther.store(false);
}

namespace interrupt_internal {

void EndOnFurtherSignal() {
    g_endOnFurther.store(true);
}

}  // namespace interrupt_internal

}  // namespace shell
