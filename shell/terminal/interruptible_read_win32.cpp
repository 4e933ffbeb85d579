#include <io.h>

#include "shell/interrupt/interrupt.h"
#include "shell/terminal/interruptible_read.h"

namespace shell {

int ReadByteUnlessInterrupted(int fd, char& byte) {
    if (Interrupted()) {
        return -1;
    }
    // Ctrl+C ends the console's read too; the flag then says why it ended.
    const int got = _read(fd, &byte, 1);
    if (Interrupted()) {
        return -1;
    }
    return got < 0 ? -1 : got;
}

}  // namespace shell
