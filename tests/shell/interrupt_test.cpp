#include "shell/interrupt/interrupt.h"

#include <csignal>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#endif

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

#ifndef _WIN32
// Ctrl+C at a prompt must end the terminal's blocking read, or the prompt stays (with the echo
// off) until Enter: a read on a pipe that nobody writes returns EINTR when the signal comes.
TEST(InterruptTest, SignalEndsABlockedReadWithEintr) {
    shell::InstallInterruptHandlers();
    shell::ResetInterrupt();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> returned{false};
    ssize_t got = 0;
    int error = 0;
    std::thread reader([&] {
        char byte = 0;
        got = read(fds[0], &byte, 1);
        error = errno;
        returned = true;
    });
    // The signal may come before the thread is inside read(); it is sent again until read
    // returns, and after a generous while a byte ends a read that was restarted every time.
    const auto start = std::chrono::steady_clock::now();
    while (!returned && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        pthread_kill(reader.native_handle(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const char byte = 'x';
    ASSERT_EQ(write(fds[1], &byte, 1), 1);
    reader.join();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_TRUE(shell::Interrupted());
    EXPECT_EQ(shell::InterruptExitCode(), 128 + SIGINT);
    shell::ResetInterrupt();
}

// The watchdog in a child process of its own: it ends the program with _Exit.
class WatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

shell::InterruptWatch Watch(unsigned boundMs) {
    shell::InterruptWatch watch;
    watch.boundMs = boundMs;
    watch.onHeld = [] { std::fprintf(stderr, "held\n"); };
    watch.leftBehind = [](shell::InterruptHold hold) {
        return std::string(hold == shell::InterruptHold::None ? "left behind" : "left mid-step");
    };
    return watch;
}

// A signal held on purpose (a load finishing) is said at once and starts no bound; once the hold
// ends, the bound runs and the watchdog says what may be left.
TEST_F(WatchdogTest, BoundWaitsWhileTheSignalIsHeld) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::SetInterruptHold(shell::InterruptHold::Finish);
            shell::StartInterruptWatchdog(Watch(100));
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            std::fprintf(stderr, "released\n");
            shell::SetInterruptHold(shell::InterruptHold::None);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(130), "held\nreleased\nleft behind");
}

// A held signal whose step never ends still ends the program, kHeldBoundMs after it, saying the
// step may be unfinished.
TEST_F(WatchdogTest, HeldSignalHasABoundOfItsOwn) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::SetInterruptHold(shell::InterruptHold::Finish);
            shell::StartInterruptWatchdog(Watch(100));
            const auto sent = std::chrono::steady_clock::now();
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(shell::kHeldBoundMs - 1000));
            std::fprintf(stderr, "still running\n");
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::fprintf(
                stderr, "not ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - sent)
                                           .count()));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(130), "held\nstill running\nleft mid-step");
}

// A second signal is the user insisting: the bound starts even while the hold lasts.
TEST_F(WatchdogTest, SecondSignalStartsTheBoundDespiteTheHold) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::SetInterruptHold(shell::InterruptHold::Finish);
            shell::StartInterruptWatchdog(Watch(100));
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(143), "left mid-step");
}

// After the second signal, further ones wait for the close: while the hold lasts they are
// ignored; once it ends, the next one ends the program at once.
TEST_F(WatchdogTest, FurtherSignalsWaitForTheClose) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::SetInterruptHold(shell::InterruptHold::Finish);
            shell::StartInterruptWatchdog(Watch(60000));
            for (int i = 0; i < 4; ++i) {
                std::raise(SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::fprintf(stderr, "survived\n");
            shell::SetInterruptHold(shell::InterruptHold::None);
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(130), "survived\nleft behind");
}

// The close's own bound: kCloseBoundMs after the second signal, a further one ends the program
// even though the close never went out.
TEST_F(WatchdogTest, FurtherSignalEndsOnceTheCloseBoundPassed) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::SetInterruptHold(shell::InterruptHold::Close);
            shell::StartInterruptWatchdog(Watch(60000));
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::fprintf(stderr, "survived\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(shell::kCloseBoundMs + 1000));
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(130), "survived");
}

// Without a hold, once the bound runs, a further signal ends the program at once, with the first
// one's code, still saying what may be left.
TEST_F(WatchdogTest, FurtherSignalEndsAtOnceOnceTheBoundRuns) {
    EXPECT_EXIT(
        {
            shell::InstallInterruptHandlers();
            shell::ResetInterrupt();
            shell::StartInterruptWatchdog(Watch(60000));
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(130), "left behind");
}
#endif

}  // namespace
