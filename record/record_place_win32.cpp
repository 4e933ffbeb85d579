#include "record/record_place.h"

#include <cstdlib>
#include <ctime>
#include <string_view>

namespace record {

std::filesystem::path DatabaseFile() {
    const char* base = std::getenv("LOCALAPPDATA");
    if (base == nullptr || base[0] == '\0') {
        return {};
    }
    return std::filesystem::path(base) / "Talvorin" / "service-record.db";
}

// Debian has no Windows build of SQLite, so this build keeps no record; a warning after every
// save would only repeat that. The Linux tools keep it.
bool RecordEnabled() {
    return false;
}

std::string CurrentUser() {
    const char* user = std::getenv("USERNAME");
    return user != nullptr ? user : "";
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_s(&utc, &now);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace record
