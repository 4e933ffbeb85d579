#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "shell/terminal/progress_line.h"
#include "shell/terminal/terminal_prompt.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>

#include "tests/support/pseudo_terminal.h"
#endif

namespace {

#ifndef _WIN32
// The line is rewritten in place; a shorter text covers what the longer one left, counted in
// characters, so a Croatian letter does not leave a blank too many or too few.
TEST(ProgressLineTest, RewritesOneLineOnATerminal) {
    const test_support::PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    std::FILE* terminal = fdopen(pty.Slave(), "w");
    ASSERT_NE(terminal, nullptr);
    {
        shell::ProgressLine line(terminal);
        ASSERT_TRUE(line.Shown());
        line.Show("Poslano 10 od 40");
        line.Show("Čšž 2");
        line.Show("Sent 40 of 40");
        line.End();
        line.End();  // nothing more: the line was ended
        line.Show("next");
    }  // going away ends the open line
    const std::string expected =
        "\rPoslano 10 od 40\rČšž 2           \rSent 40 of 40\r\n\rnext\r\n";
    EXPECT_EQ(test_support::ReadShown(pty.Master(), expected.size()), expected);
    std::fclose(terminal);
}
#endif

// In a pipe or a log nothing shows: a script's output holds no carriage returns.
TEST(ProgressLineTest, ShowsNothingOffATerminal) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        shell::ProgressLine line(log);
        EXPECT_FALSE(line.Shown());
        line.Show("Sent 1 of 2");
        line.End();
    }
    EXPECT_EQ(std::ftell(log), 0);
    std::fclose(log);
}

int MakePipe(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 4096, _O_BINARY);
#else
    return pipe(fds);
#endif
}

// The answer is one line, however long it was typed: the rest of an over-long line is dropped
// with it, so it cannot answer the next question.
TEST(TerminalPromptTest, TakesOneBoundedLinePerQuestion) {
    int in[2];
    int out[2];
    ASSERT_EQ(MakePipe(in), 0);
    ASSERT_EQ(MakePipe(out), 0);
    const std::string typed = "yes\r\nyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\nn\n";
    ASSERT_EQ(write(in[1], typed.data(), typed.size()), int(typed.size()));
    close(in[1]);
    const struct {
        const char* prompt;
        const char* answer;
    } questions[] = {{"Store? ", "yes"}, {"Again? ", "yyyy"}, {"Last? ", "n"}, {"End? ", ""}};
    std::string prompts;
    for (const auto& q : questions) {
        std::string answer = "left over";
        EXPECT_TRUE(shell::AskOn(in[0], out[1], q.prompt, 4, answer)) << q.prompt;
        EXPECT_EQ(answer, q.answer) << q.prompt;
        prompts += q.prompt;
    }
    close(out[1]);
    std::string shown(prompts.size() + 1, '\0');
    EXPECT_EQ(read(out[0], shown.data(), shown.size()), int(prompts.size()));
    shown.resize(prompts.size());
    EXPECT_EQ(shown, prompts);
    close(in[0]);
    close(out[0]);
}

// A prompt that cannot be shown asks nothing.
TEST(TerminalPromptTest, FailsWhenThePromptCannotBeWritten) {
    int in[2];
    ASSERT_EQ(MakePipe(in), 0);
    ASSERT_EQ(write(in[1], "y\n", 2), 2);
    std::string answer;
    EXPECT_FALSE(shell::AskOn(in[0], -1, "Store? ", 4, answer));
    EXPECT_EQ(answer, "");
    close(in[0]);
    close(in[1]);
}

}  // namespace
