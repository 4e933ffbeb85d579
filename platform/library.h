#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// Loads a shared library by path or by name (the system's search order); null on failure.
LibraryHandle LoadLibrary(const std::string& pathOrName);
// The address of an exported symbol, or null.
void* GetExport(LibraryHandle library, const char* name);
void FreeLibrary(LibraryHandle library);
// The last loader error as text (empty when none).
std::string LibraryError();

// The folder that holds the running executable, without a trailing slash; empty if unknown.
std::string ExecutableDir();

}  // namespace platform
