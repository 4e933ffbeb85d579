/*
 * Checks that an EchoOff object silences a terminal for exactly its own lifetime and leaves an
 * ordinary file's contents readable. The terminal half needs a pseudo terminal and is built only
 * outside Windows.
 */
#include "shell/terminal/echo_off.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifndef _WIN32
#include "tests/support/pseudo_terminal.h"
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
using test_support::Echoes;

TEST(EchoOffTest, TerminalEchoIsOffWhileItLivesAndComesBack) {
    const test_support::PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    const int slave = pty.Slave();
    std::FILE* terminal = fdopen(slave, "r");
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(Echoes(slave));
    {
        const shell::EchoOff quiet(terminal);
        EXPECT_TRUE(quiet.Terminal());
        EXPECT_FALSE(Echoes(slave));
    }
    // Asked before the stream is closed, because fclose also closes the descriptor that slave
    // names.
    EXPECT_TRUE(Echoes(slave));
    std::fclose(terminal);
}
#endif

}  // namespace
