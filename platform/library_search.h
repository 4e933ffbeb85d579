#pragma once
// Finding the device library a program loads at run time.

#include <string>

#include "platform/library.h"

namespace platform {

// Loads `fileName` from the "x86_64" subfolder of the program's own folder, then from that
// folder, then from the installed package's private library folder (found relative to the
// program's folder), then by plain name through the system's search order. The current
// directory is never searched: whoever controls it could otherwise make the program run their
// code. Writes ">>>> LoadLibrary OK ! <<<<" or ">>>> LoadLibrary Failed ! <<<<" and the paths
// tried to the debug output. Null when no attempt succeeded.
LibraryHandle LoadFromProgramFolders(const std::string& fileName);

}  // namespace platform
