#include "shell/library_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using SearchFolder = const char* (*)();

std::string LoadedFrom(const std::string& fileName) {
    platform::LibraryHandle library = shell::LoadFromProgramFolders(fileName);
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
    EXPECT_EQ(LoadedFrom("libshell_search_both.so"), "x86_64");
}

TEST(LibrarySearchTest, ProgramFolderWhenSubfolderLacksIt) {
    EXPECT_EQ(LoadedFrom("libshell_search_program.so"), "program");
}

// An installed package keeps the libraries in a folder of their own beside the programs' folder.
TEST(LibrarySearchTest, InstalledFolderWhenProgramFoldersLackIt) {
    EXPECT_EQ(LoadedFrom("libshell_search_installed.so"), "installed");
}

// Whoever controls the current directory must not get their code run.
TEST(LibrarySearchTest, CurrentDirectoryIsNotSearched) {
    const fs::path dir =
        fs::temp_directory_path() / ("talvorin-search-" + std::to_string(getpid()));
    fs::create_directories(dir / "x86_64");
    const fs::path built = fs::path(SEARCH_PROGRAM_DIR) / "libshell_search_program.so";
    fs::copy_file(built, dir / "libshell_search_cwd.so", fs::copy_options::overwrite_existing);
    fs::copy_file(built, dir / "x86_64" / "libshell_search_cwd.so",
                  fs::copy_options::overwrite_existing);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const std::string loaded = LoadedFrom("libshell_search_cwd.so");
    fs::current_path(before);
    fs::remove_all(dir);
    EXPECT_EQ(loaded, "(none)");
}

}  // namespace
