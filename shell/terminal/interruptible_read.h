#pragma once

namespace quillmount_cli {

// Reads one byte from `fd`, waiting as long as it takes, unless Ctrl+C, SIGTERM or SIGHUP comes:
// 1 with the byte, 0 at the end of the input, -1 on an error or a signal (shell::Interrupted then
// tells). A signal that came before the call ends it too, so none is lost between the flag's test
// and the wait.
int ReadByteUnlessInterrupted(int fd, char& byte);

}  // namespace quillmount_cli
