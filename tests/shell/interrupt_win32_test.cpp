// Windows has no EINTR: without help, Ctrl+C would leave the program waiting in a read of its
// input until the user typed Enter.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "shell/interrupt/interrupt.h"

namespace {

TEST(InterruptWin32Test, SignalCutsABlockedReadShort) {
    shell::InstallInterruptHandlers();
    shell::ResetInterrupt();
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(readDone, nullptr);
    std::thread other([writeEnd, readDone] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::raise(SIGINT);
        // Should the read stay blocked, a byte ends it so the test fails instead of hanging.
        if (WaitForSingleObject(readDone, 10000) == WAIT_TIMEOUT) {
            const char byte = 'x';
            DWORD written = 0;
            WriteFile(writeEnd, &byte, 1, &written, nullptr);
        }
    });
    char byte = 0;
    DWORD got = 0;
    // The thread that installed the handlers is the one whose read is cut short.
    const BOOL ok = ReadFile(readEnd, &byte, 1, &got, nullptr);
    const DWORD error = GetLastError();
    SetEvent(readDone);
    EXPECT_TRUE(shell::Interrupted());
    EXPECT_FALSE(ok) << "the read ended only by the byte written 10 s later";
    EXPECT_EQ(error, DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(shell::InterruptExitCode(), 130);
    other.join();
    CloseHandle(readDone);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    shell::ResetInterrupt();
}

}  // namespace
