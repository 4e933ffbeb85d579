/*
 * Answers from the environment and the system where the record lives, whether it is kept, who is
 * running the program and what time it is.
 */
#include "record/record_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace record {

namespace {

// Relative values are ignored, as the XDG base directory rules ask.
std::filesystem::path AbsoluteFrom(const char* value) {
    // An empty value fails the '/' test too, so it counts as unset.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

}  // namespace

std::filesystem::path DatabaseFile() {
    std::filesystem::path base = AbsoluteFrom(std::getenv("XDG_DATA_HOME"));
    if (base.empty()) {
        const std::filesystem::path home = AbsoluteFrom(std::getenv("HOME"));
        if (home.empty()) {
            return {};
        }
        base = home / ".local" / "share";
    }
    return base / "Talvorin" / "service-record.db";
}

bool RecordEnabled() {
    const char* value = std::getenv("TALVORIN_RECORD");
    // Only the exact word "off" turns the record off; "OFF" or an empty value leaves it on.
    return value == nullptr || std::string_view(value) != "off";
}

std::string CurrentUser() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        // pw_name points into `buffer`; the returned string is a copy that outlives it.
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "uid " + std::to_string(geteuid());
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The fixed width makes text order the same as time order, which the SQL relies on when it
    // sorts and filters by time.
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace record
