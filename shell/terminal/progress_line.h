#pragma once
// The progress line both command lines show on a terminal: one line rewritten in place, so a
// long job shows it is alive without filling the screen, and nothing at all in a pipe or a log.

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace shell {

class ProgressLine {
  public:
    // Shown only when `out` is a terminal.
    explicit ProgressLine(std::FILE* out);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Shown() const { return m_shown; }
    // Puts `text` in place of what the line showed; blanks cover the rest of a longer one.
    void Show(std::string_view text);
    // A line break after a line that is showing, so what follows starts on a line of its own.
    void End();

  private:
    std::FILE* m_out;
    bool m_shown;
    bool m_open = false;
    std::size_t m_width = 0;
};

}  // namespace shell
