#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

bool DebugEnabled() {
    const char* value = std::getenv("TALVORIN_DEBUG");
    return value != nullptr && value[0] != '\0';
}

void DebugOutput(std::string_view text) {
    if (!DebugEnabled()) {
        return;
    }
    std::string line(text);
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    // One write per line keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
