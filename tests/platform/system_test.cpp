/*
 * Exercises the platform layer against the real system: the tick counter and sleep, loading a
 * library and looking up its export, the program's own folder, and debug output. The library tests
 * need the small test library that the build puts beside this program, and they reach it through
 * ExecutableDir, so a wrong folder makes the loading test fail too. The debug test changes an
 * environment variable of the whole process and unsets it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/debug.h"
#include "platform/library.h"
#include "platform/time.h"
#include "tests/support/environment.h"

namespace {

// The test library is built beside this program.
std::string TestExportLibrary() {
    // The separator is added here because ExecutableDir returns the folder without one.
    return platform::ExecutableDir() + "/" + TEST_EXPORT_LIBRARY_NAME;
}

TEST(TimeTest, TickCountAdvancesAcrossASleep) {
    const uint32_t before = platform::TickCount();
    platform::Sleep(30);
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x0000000E it
    // gives 30.
    const uint32_t elapsed = platform::TickCount() - before;
    EXPECT_GE(elapsed, 30u);
    // The upper bound is wide, so a busy machine passes while a wrong time unit does not.
    EXPECT_LT(elapsed, 5000u);
}

TEST(LibraryTest, LoadsALibraryAndFindsItsExport) {
    platform::LibraryHandle library = platform::LoadLibrary(TestExportLibrary());
    ASSERT_NE(library, nullptr) << platform::LibraryError();
    auto answer = reinterpret_cast<int (*)()>(platform::GetExport(library, "talvorin_test_answer"));
    // ASSERT, since the next line calls through the pointer.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(platform::GetExport(library, "no_such_export"), nullptr);
    // Comes last: the function pointer must not be called once the library is released.
    platform::FreeLibrary(library);
}

TEST(LibraryTest, MissingLibraryGivesNullAndAReason) {
    EXPECT_EQ(platform::LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_FALSE(platform::LibraryError().empty());
    // A null handle is accepted and gives a null export, so a failed load can be passed on.
    EXPECT_EQ(platform::GetExport(nullptr, "x"), nullptr);
}

TEST(LibraryTest, ExecutableDirIsTheFolderOfThisTestProgram) {
    const std::string dir = platform::ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_NE(dir.back(), '\\');
    // The build puts the test library and this program into one folder.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / TEST_EXPORT_LIBRARY_NAME))
        << dir;
}

TEST(DebugTest, WritesOnlyWhenEnabled) {
    // The variable may be inherited from the shell that runs the tests, so the silent case clears
    // it first.
    test_support::UnsetEnv("TALVORIN_DEBUG");
    testing::internal::CaptureStderr();
    platform::DebugOutput("hidden line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    test_support::SetEnv("TALVORIN_DEBUG", "1");
    testing::internal::CaptureStderr();
    platform::DebugOutput("shown line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown line\n");
    test_support::UnsetEnv("TALVORIN_DEBUG");
}

}  // namespace
