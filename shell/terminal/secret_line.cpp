#include "shell/terminal/secret_line.h"

#include <cstring>

#include "shell/interrupt/interrupt.h"
#include "shell/terminal/echo_off.h"
#include "shell/terminal/interruptible_read.h"

namespace shell {

void WipeSecret(std::string& text) {
    for (char& c : text) {
        reinterpret_cast<volatile char&>(c) = 0;
    }
    text.clear();
}

SecretLine ReadSecretLine(std::FILE* in, std::FILE* err, std::string_view prompt,
                          std::size_t maxBytes, std::string& line) {
    WipeSecret(line);
    line.reserve(maxBytes);  // one allocation: a longer secret is refused, not copied
    bool any = false;
    bool tooLong = false;
    {
        const EchoOff quiet(in);
        if (quiet.Terminal()) {
            std::fwrite(prompt.data(), 1, prompt.size(), err);
            std::fflush(err);
        }
        const int fd = fileno(in);
        char c;
        while (ReadByteUnlessInterrupted(fd, c) == 1) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (line.size() == maxBytes) {
                tooLong = true;
                break;
            }
            line.push_back(c);
        }
        if (quiet.Terminal()) {
            std::fputc('\n', err);
            std::fflush(err);
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (Interrupted() || tooLong) {
        WipeSecret(line);
        return tooLong && !Interrupted() ? SecretLine::TooLong : SecretLine::Interrupted;
    }
    return any ? SecretLine::Read : SecretLine::End;
}

SecretLine TakeSecret(const char* fromEnvironment, std::FILE* in, std::FILE* err,
                      std::string_view prompt, std::size_t maxBytes, std::string& secret) {
    if (fromEnvironment == nullptr) {
        return ReadSecretLine(in, err, prompt, maxBytes, secret);
    }
    WipeSecret(secret);
    if (std::strlen(fromEnvironment) > maxBytes) {
        return SecretLine::TooLong;
    }
    secret = fromEnvironment;
    return SecretLine::Read;
}

}  // namespace shell
