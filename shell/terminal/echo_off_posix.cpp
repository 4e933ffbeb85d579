#include <termios.h>
#include <unistd.h>

#include "shell/terminal/echo_off.h"

namespace shell {

struct EchoOff::Saved {
    int fd;
    termios mode;
};

EchoOff::EchoOff(std::FILE* in) {
    const int fd = in != nullptr ? fileno(in) : -1;
    termios mode{};
    if (fd < 0 || isatty(fd) == 0 || tcgetattr(fd, &mode) != 0) {
        return;
    }
    m_saved = std::make_unique<Saved>(Saved{fd, mode});
    termios quiet = mode;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH: what was typed before the prompt is not taken as the secret.
    tcsetattr(fd, TCSAFLUSH, &quiet);
}

EchoOff::~EchoOff() {
    if (m_saved) {
        tcsetattr(m_saved->fd, TCSAFLUSH, &m_saved->mode);
    }
}

}  // namespace shell
