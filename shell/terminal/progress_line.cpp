#include "shell/terminal/progress_line.h"

#include <unistd.h>

namespace shell {

namespace {

// Characters on the screen, not bytes: a Croatian letter is two bytes of UTF-8.
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return width;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out) : m_out(out), m_shown(isatty(fileno(out)) == 1) {}

void ProgressLine::Show(std::string_view text) {
    if (!m_shown) {
        return;
    }
    const std::size_t width = Width(text);
    std::fprintf(m_out, "\r%.*s", int(text.size()), text.data());
    if (width < m_width) {
        std::fprintf(m_out, "%*s", int(m_width - width), "");
    }
    std::fflush(m_out);
    m_width = width;
    m_open = true;
}

void ProgressLine::End() {
    if (m_open) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_open = false;
        m_width = 0;
    }
}

}  // namespace shell
