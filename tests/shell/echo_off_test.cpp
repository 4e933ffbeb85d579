#include "shell/terminal/echo_off.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

// A secret piped in (a script, a test) is read as it comes; nothing there to switch off.
TEST(EchoOffTest, FileIsNotATerminalAndKeepsItsBytes) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("secret\n", file);
    std::rewind(file);
    {
        const shell::EchoOff quiet(file);
        EXPECT_FALSE(quiet.Terminal());
        char line[16] = {};
        ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
        EXPECT_STREQ(line, "secret\n");
    }
    std::fclose(file);
}

#ifndef _WIN32
bool Echoes(int fd) {
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

TEST(EchoOffTest, TerminalEchoIsOffWhileItLivesAndComesBack) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    std::FILE* terminal = fdopen(slave, "r");
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(Echoes(slave));
    {
        const shell::EchoOff quiet(terminal);
        EXPECT_TRUE(quiet.Terminal());
        EXPECT_FALSE(Echoes(slave));
    }
    EXPECT_TRUE(Echoes(slave));
    std::fclose(terminal);
    close(master);
}
#endif

}  // namespace
