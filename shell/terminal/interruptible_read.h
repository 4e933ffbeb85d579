#pragma once

namespace shell {

// Reads one byte from `fd`, waiting as long as it takes, unless Ctrl+C, SIGTERM or SIGHUP comes:
// 1 with the byte, 0 at the end of the input, -1 on an error or a signal (Interrupted then
// tells). A signal that came before the call ends it too, so none is lost between the flag's test
// and the wait. On Windows the read is the console's own, and a signal is noticed when it ends.
int ReadByteUnlessInterrupted(int fd, char& byte);

}  // namespace shell
