#pragma once
// Where the service record lives and whether it is kept at all.

#include <filesystem>
#include <string>

namespace record {

// $XDG_DATA_HOME/Talvorin/service-record.db, ~/.local/share/Talvorin/ without it. Empty when
// neither XDG_DATA_HOME nor HOME gives an absolute folder.
std::filesystem::path DatabaseFile();

// False when TALVORIN_RECORD=off.
bool RecordEnabled();

// The operating-system user running the program.
std::string CurrentUser();

// Now, UTC, as the rows carry it: 2027-01-02T10:56:29Z.
std::string UtcNow();

}  // namespace record
