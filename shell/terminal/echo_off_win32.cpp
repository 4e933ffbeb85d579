#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>

#include "shell/terminal/echo_off.h"

namespace shell {

struct EchoOff::Saved {
    HANDLE console;
    DWORD mode;
};

EchoOff::EchoOff(std::FILE* in) {
    const int fd = in != nullptr ? _fileno(in) : -1;
    const HANDLE handle =
        fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    // Only a console has a console mode; a pipe or a file fails here and keeps its bytes.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return;
    }
    m_saved = std::make_unique<Saved>(Saved{handle, mode});
    FlushConsoleInputBuffer(handle);
    SetConsoleMode(handle, mode & ~DWORD(ENABLE_ECHO_INPUT));
}

EchoOff::~EchoOff() {
    if (m_saved) {
        SetConsoleMode(m_saved->console, m_saved->mode);
    }
}

}  // namespace shell
