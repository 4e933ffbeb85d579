#include "quillmount/cli/device_library.h"

#include <pthread.h>
#include <signal.h>

#include "shell/interrupt/interrupt.h"

namespace quillmount_cli {

void LoadDeviceLibrary(quillmount::DeviceLink& link) {
    sigset_t signals;
    sigset_t before;
    sigemptyset(&signals);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signo);
    }
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    link.LoadObxLibrary();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool Stop() {
    return shell::Interrupted();
}

}  // namespace quillmount_cli
