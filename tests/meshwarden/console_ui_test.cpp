#include "meshwarden/cli/console_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include "tests/support/pseudo_terminal.h"
#endif

namespace {

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char piece[256];
    while (const std::size_t got = std::fread(piece, 1, sizeof(piece), file)) {
        text.append(piece, got);
    }
    return text;
}

// In a log every caption is a line of its own, once per progress, and an error follows it.
TEST(ConsoleUiTest, CaptionsAreLinesOffATerminal) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        meshwarden::ConsoleUi ui(log);
        ui.StartProgress(u"Searching device...");
        ui.StartProgress(u"Searching device...");
        ui.CloseProgress();
        ui.StartProgress(u"Executing update...");
        ui.ShowError(u"Failed");
    }
    EXPECT_EQ(Contents(log), "Searching device...\nExecuting update...\nFailed\n");
    std::fclose(log);
}

#ifndef _WIN32
// On a terminal the caption is the progress line; an error starts on a line of its own.
TEST(ConsoleUiTest, CaptionIsTheProgressLineOnATerminal) {
    const test_support::PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    std::FILE* terminal = fdopen(pty.Slave(), "w");
    ASSERT_NE(terminal, nullptr);
    {
        meshwarden::ConsoleUi ui(terminal);
        ui.StartProgress(u"Searching device...");
        ui.CloseProgress();
        ui.StartProgress(u"Executing update...");
        ui.ShowError(u"Failed");
    }
    const std::string expected = "\rSearching device...\r\n\rExecuting update...\r\nFailed\r\n";
    EXPECT_EQ(test_support::ReadShown(pty.Master(), expected.size()), expected);
    std::fclose(terminal);
}
#endif

}  // namespace
