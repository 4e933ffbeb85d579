#include <fcntl.h>
#include <io.h>

#include "shell/terminal/terminal_prompt.h"

namespace shell {

bool AskTerminal(std::string_view prompt, std::size_t maxBytes, std::string& answer) {
    answer.clear();
    // The console's own input and screen, whatever standard input and error were redirected to.
    const int in = _open("CONIN$", _O_RDONLY | _O_BINARY);
    const int out = _open("CONOUT$", _O_WRONLY | _O_BINARY);
    const bool asked = in >= 0 && out >= 0 && AskOn(in, out, prompt, maxBytes, answer);
    if (in >= 0) {
        _close(in);
    }
    if (out >= 0) {
        _close(out);
    }
    return asked;
}

}  // namespace shell
