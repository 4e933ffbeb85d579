#include "shell/interrupt.h"

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(InterruptTest, FirstSignalDecidesTheExitCode) {
    shell::InstallInterruptHandlers();
    shell::ResetInterrupt();
    EXPECT_FALSE(shell::Interrupted());
    EXPECT_EQ(shell::InterruptExitCode(), 0);

    // The process survives: the handler only records the signal.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(shell::Interrupted());
    EXPECT_EQ(shell::InterruptExitCode(), 143);

    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(shell::InterruptExitCode(), 143);

    shell::ResetInterrupt();
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(shell::InterruptExitCode(), 130);
    shell::ResetInterrupt();
}

}  // namespace
