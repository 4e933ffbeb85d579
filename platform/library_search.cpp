/*
 * Builds a short list of candidate paths around the program's folder and returns the first library
 * that loads. If none does, or the folder is unknown, the bare file name goes to the system
 * loader. The attempts are collected in one string and traced at the end, whatever the outcome.
 */
#include "platform/library_search.h"

#include <vector>

#include "platform/debug.h"

#ifndef TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR
#define TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR ""
#endif

namespace platform {
namespace {

// Where an installed package keeps the device libraries, relative to the folder of the programs.
constexpr const char* kInstalledLibDir = TALVORIN_PRIVATE_LIBDIR_FROM_BINDIR;

}  // namespace

LibraryHandle LoadFromProgramFolders(const std::string& fileName) {
    const std::string programDir = ExecutableDir();
    std::string tried;
    LibraryHandle handle = nullptr;
    if (!programDir.empty()) {
        std::vector<std::string> dirs{programDir + "/x86_64", programDir};
        if (*kInstalledLibDir != '\0') {
            dirs.push_back(programDir + "/" + kInstalledLibDir);
        }
        for (const std::string& dir : dirs) {
            const std::string path = dir + "/" + fileName;
            // Recorded before the attempt, so the last entry of the trace is the path that loaded
            // or, after a total failure, the bare name.
            tried += (tried.empty() ? "" : ", ") + path;
            handle = LoadLibrary(path);
            if (handle != nullptr) {
                break;
            }
        }
    }
    if (handle == nullptr) {
        tried += (tried.empty() ? "" : ", ") + fileName;
        handle = LoadLibrary(fileName);
    }
    if (handle != nullptr) {
        DebugOutput(">>>> LoadLibrary OK ! <<<<");
    } else {
        DebugOutput(">>>> LoadLibrary Failed ! <<<<");
        DebugOutput(LibraryError());
    }
    DebugOutput(tried);
    return handle;
}

}  // namespace platform
