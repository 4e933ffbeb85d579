#include "shell/terminal/terminal_prompt.h"

#include <unistd.h>

#include "shell/terminal/interruptible_read.h"

namespace shell {

bool AskOn(int in, int out, std::string_view prompt, std::size_t maxBytes, std::string& answer) {
    answer.clear();
    if (write(out, prompt.data(), prompt.size()) != static_cast<ssize_t>(prompt.size())) {
        return false;
    }
    char c;
    while (ReadByteUnlessInterrupted(in, c) == 1 && c != '\n') {
        if (answer.size() < maxBytes) {
            answer.push_back(c);
        }
    }
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    return true;
}

}  // namespace shell
