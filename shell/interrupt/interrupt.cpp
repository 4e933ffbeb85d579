#include "shell/interrupt/interrupt.h"

#include <mutex>

#include <signal.h>

#include "shell/interrupt/interrupt_internal.h"

namespace shell {
namespace {

extern "C" void OnInterrupt(int signo) {
    interrupt_internal::NoteSignal(signo);
}

}  // namespace

void InstallInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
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
