#pragma once
// Typing without echo at a prompt for a secret: while an EchoOff lives, a terminal on `in` does
// not show what is typed. Input that is not a terminal (a pipe, a file) is left as it is. One
// source per system: termios on POSIX, the console mode on Windows.

#include <cstdio>
#include <memory>

namespace shell {

class EchoOff {
  public:
    explicit EchoOff(std::FILE* in);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    // True when `in` is a terminal (its echo is then off until destruction).
    bool Terminal() const { return m_saved != nullptr; }

  private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

}  // namespace shell
