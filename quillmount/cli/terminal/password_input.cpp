#include "quillmount/cli/terminal/password_input.h"

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "quillmount/cli/cli_texts.h"
#include "shell/terminal/interruptible_read.h"
#include "shell/interrupt.h"
#include "shell/text_convert.h"

namespace quillmount_cli {
namespace {

// One line of standard input, read a byte at a time so no stdio buffer keeps a copy. Ctrl+C or
// SIGTERM ends the read, the echo comes back, and nothing is returned.
std::optional<std::string> ReadPasswordLine() {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        // The echo goes before the prompt shows, so nothing typed at once appears.
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::fputs(Say(CliText::PasswordPrompt).c_str(), stderr);
        std::fflush(stderr);
    }
    std::string line;
    line.reserve(kMaxPasswordBytes);  // one allocation: a longer password is refused, not copied
    bool ok = true;
    for (;;) {
        char c;
        const int got = ReadByteUnlessInterrupted(STDIN_FILENO, c);
        if (got <= 0 || c == '\n') {
            break;
        }
        if (line.size() == kMaxPasswordBytes) {
            ok = false;
            break;
        }
        line.push_back(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (!ok || shell::Interrupted()) {
        OPENSSL_cleanse(line.data(), line.size());
        return std::nullopt;
    }
    return line;
}

}  // namespace

Password::~Password() {
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
}

bool GetPassword(Password& password) {
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        password.text = shell::MbyteToWide(fromEnvironment);
        return password.text.empty() == (fromEnvironment[0] == '\0');
    }
    std::optional<std::string> line = ReadPasswordLine();
    if (!line) {
        return false;
    }
    password.text = shell::MbyteToWide(*line);
    const bool valid = password.text.empty() == line->empty();
    OPENSSL_cleanse(line->data(), line->size());
    return valid;
}

}  // namespace quillmount_cli
