// libFuzzer target: SplitReplyLines, which every reader of a module reply walks. Its lines are
// the reply's text up to the first empty line, with CR, LF and their runs as the only breaks:
// none is empty, none holds a line break, and joined with LF they give back the whole reply.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "meshwarden/module/module_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::string breaksAsLf = reply;
    for (char& c : breaksAsLf) {
        c = c == '\r' ? '\n' : c;
    }
    std::string joined;
    for (const std::string& line : meshwarden::SplitReplyLines(reply)) {
        FUZZ_REQUIRE(!line.empty());
        FUZZ_REQUIRE(line.find_first_of("\r\n") == std::string::npos);
        joined += line;
        joined += '\n';
    }
    // With each run of breaks as one LF, the reply is its lines (a leading break gives none).
    std::string collapsed;
    for (char c : breaksAsLf) {
        if (c != '\n' || collapsed.empty() || collapsed.back() != '\n') {
            collapsed.push_back(c);
        }
    }
    if (collapsed.empty() || collapsed.back() != '\n') {
        collapsed += '\n';
    }
    FUZZ_REQUIRE(joined == (collapsed[0] == '\n' ? std::string() : collapsed));
    return 0;
}
