#include "shell/terminal/secret_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/pseudo_terminal.h"
#endif

#include "shell/interrupt/interrupt.h"

namespace {

struct Case {
    const char* input;
    shell::SecretLine result;
    const char* line;
    const char* next;  // what the following read gets: the rest is left where it was
};

// Piped input, as scripts and tests give it: each read takes one line and no more, so a second
// secret on the next line is still there.
TEST(SecretLineTest, PipedLinesAreTakenOneAtATime) {
    const std::vector<Case> cases = {
        {"one\ntwo\n", shell::SecretLine::Read, "one", "two"},
        {"crlf\r\nnext\r\n", shell::SecretLine::Read, "crlf", "next"},
        {"\nafter\n", shell::SecretLine::Read, "", "after"},
        {"no end", shell::SecretLine::Read, "no end", ""},
        {"", shell::SecretLine::End, "", ""},
        {"xxxxxxxx\nfits\n", shell::SecretLine::Read, "xxxxxxxx", "fits"},
        // The rest of a refused line stays: the next read gets its end.
        {"xxxxxxxxx\n", shell::SecretLine::TooLong, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::FILE* in = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(err, nullptr);
        std::fputs(c.input, in);
        std::rewind(in);
        std::string line = "left over";
        EXPECT_EQ(shell::ReadSecretLine(in, err, "Secret: ", 8, line), c.result);
        EXPECT_EQ(line, c.line);
        std::string next;
        shell::ReadSecretLine(in, err, "Secret: ", 8, next);
        EXPECT_EQ(next, c.next);
        // No terminal: no prompt either, so a script's output holds only what it asked for.
        EXPECT_EQ(std::ftell(err), 0);
        std::fclose(in);
        std::fclose(err);
    }
}

// A variable that is set is the secret, bounded as a typed one is, and nothing is asked; one that
// is not set leaves it to the input.
TEST(SecretLineTest, TakesTheVariableBeforeTheInput) {
    std::FILE* in = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(err, nullptr);
    std::fputs("typed\n", in);
    std::rewind(in);
    const struct {
        const char* variable;
        shell::SecretLine result;
        const char* secret;
    } cases[] = {
        {"from the variable", shell::SecretLine::Read, "from the variable"},
        {"", shell::SecretLine::Read, ""},
        {"123456789012345678901", shell::SecretLine::TooLong, ""},
        {nullptr, shell::SecretLine::Read, "typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(not set)");
        std::string secret = "left over";
        EXPECT_EQ(shell::TakeSecret(c.variable, in, err, "Secret: ", 20, secret), c.result);
        EXPECT_EQ(secret, c.secret);
    }
    std::fclose(in);
    std::fclose(err);
}

#ifndef _WIN32
using test_support::Echoes;

// On a terminal the prompt shows, what is typed does not, and the echo comes back after the
// line, also when a signal ended the read.
TEST(SecretLineTest, TerminalPromptsWithoutEchoAndGivesItBack) {
    const test_support::PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    const int master = pty.Master();
    const int slave = pty.Slave();
    std::FILE* terminal = fdopen(slave, "r+");
    ASSERT_NE(terminal, nullptr);
    // Typed once the echo is off: what came before is flushed, as a secret typed ahead must be.
    std::thread typist([slave, master] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Echoes(slave) && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        EXPECT_EQ(write(master, "typed\n", 6), 6);
    });
    std::string line;
    const shell::SecretLine got = shell::ReadSecretLine(terminal, terminal, "Secret: ", 64, line);
    typist.join();
    EXPECT_EQ(got, shell::SecretLine::Read);
    EXPECT_EQ(line, "typed");
    EXPECT_TRUE(Echoes(slave));
    // The prompt and the line break after the secret, never the secret; it comes in pieces.
    const std::string expected = "Secret: \r\n";
    EXPECT_EQ(test_support::ReadShown(master, expected.size()), expected);

    shell::InstallInterruptHandlers();
    shell::ResetInterrupt();
    ASSERT_EQ(std::raise(SIGINT), 0);
    line = "kept?";
    EXPECT_EQ(shell::ReadSecretLine(terminal, terminal, "Secret: ", 64, line),
              shell::SecretLine::Interrupted);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(Echoes(slave));
    shell::ResetInterrupt();
    std::fclose(terminal);
}
#endif

}  // namespace
