// libFuzzer target: the scan listing of whatever the module sends after "scan", in both of its
// formats (the table after a "num ssid" header, firmware 4.x's comma lines without one), and the
// double-click's parse of every line it lists. Nothing may throw or read outside the reply, and
// no listed line may come from nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/text/trim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so reading one byte too far trips AddressSanitizer.
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::vector<std::u16string> listed = meshwarden::ScanListing(reply);
    // One list line per reply line at most.
    FUZZ_REQUIRE(listed.size() <= meshwarden::SplitReplyLines(shell::Trim(reply)).size());
    for (const std::u16string& line : listed) {
        const meshwarden::NetworkChoice choice = meshwarden::ParseNetworkLine(line);
        FUZZ_REQUIRE(choice.ssid.size() <= line.size());
        FUZZ_REQUIRE(choice.ssid.empty() || line.find(choice.ssid) != std::u16string::npos);
    }
    return 0;
}
