#include <fcntl.h>
#include <unistd.h>

#include "shell/terminal/terminal_prompt.h"

namespace shell {

bool AskTerminal(std::string_view prompt, std::size_t maxBytes, std::string& answer) {
    answer.clear();
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return false;
    }
    const bool asked = AskOn(tty, tty, prompt, maxBytes, answer);
    close(tty);
    return asked;
}

}  // namespace shell
