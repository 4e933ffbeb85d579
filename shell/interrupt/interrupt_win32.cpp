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
#include <mutex>

#include "shell/interrupt/interrupt.h"
#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

constexpr int kPosixSigHup = 1;
constexpr int kPosixSigInt = 2;
constexpr int kPosixSigTerm = 15;

// The thread that installed the handlers: the one that reads the terminal.
std::atomic<HANDLE> g_mainThread{nullptr};
// The watchdog's wake (auto-reset): set from the handlers, waited on by the watchdog.
std::atomic<HANDLE> g_wake{nullptr};

void Record(int posixSignal) {
    interrupt_internal::NoteSignal(posixSignal);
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
            // close direct mode first.
            Record(kPosixSigHup);
            ::Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

namespace interrupt_internal {

void WakeWatchdog() {
    const HANDLE wake = g_wake.load();
    if (wake != nullptr) {
        SetEvent(wake);
    }
}

void WaitForWake(int timeoutMs) {
    const HANDLE wake = g_wake.load();
    const DWORD ms = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
    if (wake != nullptr) {
        WaitForSingleObject(wake, ms);
    } else {
        ::Sleep(ms);
    }
}

}  // namespace interrupt_internal

void InstallInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_wake.store(CreateEventW(nullptr, FALSE, FALSE, nullptr));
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

}  // namespace shell
