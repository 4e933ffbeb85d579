/*
 * Loads a library by file name, trying the program's own folders before the bare name, and logs
 * the result with the paths tried.
 */
#include "shell/library_search.h"

#include "platform/debug.h"

namespace shell {

platform::LibraryHandle LoadFromProgramFolders(const std::string& fileName) {
    const std::string programDir = platform::ExecutableDir();
    std::string tried;
    platform::LibraryHandle handle = nullptr;
    if (!programDir.empty()) {
        for (const std::string& dir : {programDir + "/x86_64", programDir}) {
            const std::string path = dir + "/" + fileName;
            // Noted before the attempt, so on success the last entry is the path that loaded.
            tried += (tried.empty() ? "" : ", ") + path;
            handle = platform::LoadLibrary(path);
            if (handle != nullptr) {
                break;
            }
        }
    }
    // Also reached when the program's folder is unknown; the name then goes to the loader without
    // a folder.
    if (handle == nullptr) {
        tried += (tried.empty() ? "" : ", ") + fileName;
        handle = platform::LoadLibrary(fileName);
    }
    if (handle != nullptr) {
        platform::DebugOutput(">>>> LoadLibrary OK ! <<<<");
    } else {
        platform::DebugOutput(">>>> LoadLibrary Failed ! <<<<");
        platform::DebugOutput(platform::LibraryError());
    }
    platform::DebugOutput(tried);
    return handle;
}

}  // namespace shell
