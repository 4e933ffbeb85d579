#include "shell/interrupt/interrupt.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

// The watchdog's self-pipe: the handler writes a byte, the watchdog sleeps in poll on the other
// end. Both ends non-blocking, so a full pipe never blocks a handler.
int g_wakeRead = -1;
int g_wakeWrite = -1;

extern "C" void OnInterrupt(int signo) {
    const int saved = errno;
    interrupt_internal::NoteSignal(signo);
    errno = saved;
}

}  // namespace

namespace interrupt_internal {

void WakeWatchdog() {
    if (g_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_wakeWrite, &byte, 1);
    }
}

void WaitForWake(int timeoutMs) {
    if (g_wakeRead < 0) {
        poll(nullptr, 0, timeoutMs);  // no handlers, so no wake: only the time
        return;
    }
    pollfd p{g_wakeRead, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        char drained[64];
        while (read(g_wakeRead, drained, sizeof(drained)) > 0) {
        }
    }
}

}  // namespace interrupt_internal

void InstallInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeRead = fds[0];
            g_wakeWrite = fds[1];
        }
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
        for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
            sigaction(signo, &action, nullptr);
        }
    });
}

}  // namespace shell
