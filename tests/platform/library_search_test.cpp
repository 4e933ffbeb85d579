#include "platform/library_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using SearchFolder = const char* (*)();

// The file name the build gives a library module: libNAME.so, libNAME.dll with mingw.
std::string Lib(const std::string& name) {
    return SEARCH_LIB_PREFIX + name + SEARCH_LIB_SUFFIX;
}

std::string LoadedFrom(const std::string& fileName) {
    platform::LibraryHandle library = platform::LoadFromProgramFolders(fileName);
    if (library == nullptr) {
        return "(none)";
    }
    auto folder =
        reinterpret_cast<SearchFolder>(platform::GetExport(library, "talvorin_search_folder"));
    std::string result = folder != nullptr ? folder() : "(no export)";
    platform::FreeLibrary(library);
    return result;
}

// The build puts one copy into the program's x86_64 subfolder and one next to the program.
TEST(LibrarySearchTest, SubfolderComesBeforeProgramFolder) {
    EXPECT_EQ(LoadedFrom(Lib("shell_search_both")), "x86_64");
}

TEST(LibrarySearchTest, ProgramFolderWhenSubfolderLacksIt) {
    EXPECT_EQ(LoadedFrom(Lib("shell_search_program")), "program");
}

// An installed package keeps the libraries in a folder of their own beside the programs' folder.
// On Windows the libraries stay beside the program, so there is no such folder to search.
TEST(LibrarySearchTest, InstalledFolderWhenProgramFoldersLackIt) {
#ifdef _WIN32
    EXPECT_EQ(LoadedFrom(Lib("shell_search_installed")), "(none)");
#else
    EXPECT_EQ(LoadedFrom(Lib("shell_search_installed")), "installed");
#endif
}

// Whoever controls the current directory must not get their code run.
TEST(LibrarySearchTest, CurrentDirectoryIsNotSearched) {
    const fs::path dir =
        fs::temp_directory_path() / ("talvorin-search-" + std::to_string(getpid()));
    fs::create_directories(dir / "x86_64");
    // The program's own folder: this test is built beside the library it copies.
    const fs::path built = fs::path(platform::ExecutableDir()) / Lib("shell_search_program");
    fs::copy_file(built, dir / Lib("shell_search_cwd"), fs::copy_options::overwrite_existing);
    fs::copy_file(built, dir / "x86_64" / Lib("shell_search_cwd"),
                  fs::copy_options::overwrite_existing);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const std::string loaded = LoadedFrom(Lib("shell_search_cwd"));
    fs::current_path(before);
    fs::remove_all(dir);
    EXPECT_EQ(loaded, "(none)");
}

}  // namespace
