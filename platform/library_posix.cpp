/*
 * Wraps the POSIX dynamic loader behind platform/library.h and derives the program's folder from
 * Linux's /proc/self/exe link.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

LibraryHandle LoadLibrary(const std::string& pathOrName) {
    return dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetExport(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

std::string LibraryError() {
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : std::string();
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return {};
    }
    std::string full(path, static_cast<std::size_t>(n));
    const auto slash = full.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    // "/app" has its slash at 0; a plain substr would return the empty text that means "unknown",
    // so "/" is returned.
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

}  // namespace platform
