#include "shell/terminal/interruptible_read.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "shell/interrupt/interrupt.h"

namespace shell {

int ReadByteUnlessInterrupted(int fd, char& byte) {
    // The signals are held back except while ppoll waits, so one can only arrive there (and end
    // the wait) or before the flag is tested.
    sigset_t signals;
    sigset_t waiting;
    sigemptyset(&signals);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&signals, signo);
    }
    pthread_sigmask(SIG_BLOCK, &signals, &waiting);
    int result = -1;
    for (;;) {
        if (Interrupted()) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &waiting);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        result = got < 0 ? -1 : int(got);
        break;
    }
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    return result;
}

}  // namespace shell
