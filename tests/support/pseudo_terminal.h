#pragma once
// A pseudo-terminal for the tests of what a program does on a terminal (POSIX only): the slave
// side is the program's terminal, the master side the person at it.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_support {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        }
    }
    // The slave is the caller's to close (usually through the FILE made on it).
    ~PseudoTerminal() {
        if (m_master >= 0) {
            close(m_master);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return m_master >= 0 && m_slave >= 0; }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }

  private:
    int m_master = -1;
    int m_slave = -1;
};

// Whether the terminal on `fd` echoes what is typed.
inline bool Echoes(int fd) {
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

// What the terminal showed, read on the master side until `bytes` came or 5 s passed in silence.
inline std::string ReadShown(int master, std::size_t bytes) {
    std::string shown;
    pollfd ready{master, POLLIN, 0};
    while (shown.size() < bytes && poll(&ready, 1, 5000) == 1) {
        char piece[256];
        const ssize_t got = read(master, piece, sizeof(piece));
        if (got <= 0) {
            break;
        }
        shown.append(piece, std::size_t(got));
    }
    return shown;
}

}  // namespace test_support
